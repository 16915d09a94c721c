// CIRCLE.H - shapes with one base each.
#ifndef CIRCLE_H
#define CIRCLE_H

#include "../SHAPES.H"

class Circle;   // a forward declaration, completed below

class Circle : public Shape {
public:
    double r;
    double area() const { return 3.14159 * r * r; }
};

class Square : public Shape {
public:
    double side;
    double area() const { return side * side; }
};

#endif
