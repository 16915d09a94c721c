#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// The parts joined in the order of `order`, the entries of `dir` as they were met; every key of
// `parts` must be one of them.
inline std::string joinInEntryOrder(const std::string& dir, const std::vector<std::string>& order,
                                    const std::map<std::string, std::string>& parts) {
    std::string joined;
    std::size_t used = 0;
    for (const std::string& name : order) {
        auto part = parts.find(name);
        if (part != parts.end()) {
            joined += part->second;
            ++used;
        }
    }
    if (used != parts.size()) {
        throw std::runtime_error("an expected entry is missing from " + dir);
    }
    return joined;
}
