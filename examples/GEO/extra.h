// Only upper-case extensions are read, so this class is not listed.
class Ignored : public Shape {
};
