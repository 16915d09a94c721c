/* SHAPES.H - the root of the drawing classes.
   A comment is skipped: class Hidden : public Shape { */
#ifndef SHAPES_H
#define SHAPES_H

class Shape {
public:
    virtual ~Shape() {}
    virtual double area() const = 0;
};

#endif
