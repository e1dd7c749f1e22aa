#pragma once

// The argument vector of a program the companion starts: the tool's path, then its arguments,
// terminated as exec and posix_spawn want it. The words live as long as the vector.

#include <string>
#include <vector>

namespace qb {

class ArgumentVector {
public:
    ArgumentVector(const std::string& tool, const std::vector<std::string>& arguments) : words_{tool}
    {
        words_.insert(words_.end(), arguments.begin(), arguments.end());
        pointers_.reserve(words_.size() + 1);
        for (auto& word : words_)
            pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    char* const* data() const { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

} // namespace qb
