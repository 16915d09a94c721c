// The word form, which every processor runs: the vector code over the machine's word.

#include "extract/primitives_word.h"
#include "extract/vector_scan.h"

extern constinit const scanForm wordForm = scan::formRecord<scan::word>("word");
