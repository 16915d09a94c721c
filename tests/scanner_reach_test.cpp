// How far past its input each form reads, and its text-mode copy writes: no further than its
// record says, which the scanner's room after every span must hold.

#include "bound.h"
#include "extract/lowest_bit.h"
#include "extract/scan_forms.h"
#include "extract/scan_state.h"
#include "form_named.h"
#include "scan_forms_in_test.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// Two pages that can be written, then one that cannot even be read.
class guardedPages {
  public:
    guardedPages() {
        page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* m =
            mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = m == MAP_FAILED ? nullptr : static_cast<unsigned char*>(m);
        if (base != nullptr && mprotect(base + 2 * page, page, PROT_NONE) != 0) {
            munmap(base, 3 * page);
            base = nullptr;
        }
    }
    ~guardedPages() {
        if (base != nullptr) {
            munmap(base, 3 * page);
        }
    }
    guardedPages(const guardedPages&) = delete;
    guardedPages& operator=(const guardedPages&) = delete;

    unsigned char* guard() const { return base + 2 * page; }
    bool ok() const { return base != nullptr; }

  private:
    std::size_t page;
    unsigned char* base;
};

// The bound that the benchmarks take for each form reads as far as the form, on the same inputs.
TEST(FormReach, NoBoundReadsPastTheRoomItsFormStates) {
    guardedPages in;
    ASSERT_TRUE(in.ok());
    for (std::size_t i = 0; i < formBoundCount; ++i) {
        const formBound& bound = *formBounds[i];
        const scanForm* form = formNamed(bound.form);
        if (form == nullptr) {
            continue;
        }
        for (std::size_t size = 0; size <= 300; ++size) {
            unsigned char* end = in.guard() - form->readsPast;
            unsigned char* start = end - size;
            for (unsigned char* b = start; b < in.guard(); ++b) {
                *b = (b - start) % 7 == 3 ? '\r' : (b - start) % 5 == 0 ? 'c' : '/';
            }
            // The bound starts at a multiple of 64; every whole window holds carriage returns.
            unsigned char* window = start - reinterpret_cast<std::uintptr_t>(start) % 64;
            std::size_t n = static_cast<std::size_t>(end - window);
            unsigned long long marked = bound.countMarkedWindows(window, n);
            EXPECT_GE(marked, size / scan::windowBytes) << bound.form;
            EXPECT_LE(marked, (n + scan::windowBytes - 1) / scan::windowBytes) << bound.form;
        }
    }
}

TEST(FormReach, EachFormStatesRoomTheScannerGives) {
    for (const scanForm* form : scanForms()) {
        EXPECT_LE(form->readsPast, scan::spanSlack) << form->name;
    }
}

// Inputs of every length up to a few windows end exactly the stated room before a page that
// faults: a form that reads or writes further ends the test by a signal. Carriage returns close
// to the end make the copy read and write as far as it may.
TEST(FormReach, NoFormReadsOrWritesPastTheRoomItStates) {
    guardedPages in;
    guardedPages out;
    ASSERT_TRUE(in.ok() && out.ok());
    for (const scanForm* form : formsThatRun()) {
        for (std::size_t size = 0; size <= 300; ++size) {
            unsigned char* end = in.guard() - form->readsPast;
            unsigned char* start = end - size;
            for (unsigned char* b = start; b < in.guard(); ++b) {
                *b = (b - start) % 7 == 3 ? '\r' : (b - start) % 5 == 0 ? 'c' : '/';
            }
            EXPECT_EQ(form->findTextModeByte(start, end), size > 3 ? start + 3 : end);
            bool ended = false;
            unsigned char* copied = out.guard() - form->readsPast - size;
            unsigned char* last = form->copyTextMode(copied, start, end, &ended);
            EXPECT_LE(last, copied + size);
        }
    }
}

} // namespace
