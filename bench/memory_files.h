#pragma once

// The platform layer of the scanner's measures: source files held in memory, each named by its
// number, read as the real layer reads a file; the rest of the layer does nothing.

#include <string>
#include <vector>

// Makes `files` the files that scanSource opens, file i by the name heldName(i); they must
// outlive every scan.
void holdInMemory(const std::vector<std::string>& files);

const char* heldName(std::size_t i);
