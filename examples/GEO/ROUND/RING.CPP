// RING.CPP - the third generation: Shape, Circle, Ring.
#include "../CIRCLE.H"

class Ring : public Circle {
public:
    double inner;
};

const char* usage = "a string is skipped: class Fake : public Ring {";
