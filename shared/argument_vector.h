#pragma once

// The words of a program to start, as exec and posix_spawn want them: an array of pointers to
// the words, ended by a null pointer. It serves an environment in the same way. The vector owns
// copies of the words, so the array stays valid as long as the vector, and it is made before a
// fork, where the child may only call what is safe after one.

#include <string>
#include <vector>

namespace qb {

class ArgumentVector {
public:
    explicit ArgumentVector(std::vector<std::string> words) : words_(std::move(words))
    {
        pointers_.reserve(words_.size() + 1);
        for (auto& word : words_)
            pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    ArgumentVector(const std::string& program, const std::vector<std::string>& arguments)
        : ArgumentVector(withProgram(program, arguments))
    {
    }
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    char* const* data() const { return pointers_.data(); }
    // The first word, the program to start (null for no words).
    const char* program() const { return pointers_.front(); }

private:
    static std::vector<std::string> withProgram(const std::string& program, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> words{program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }

    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

} // namespace qb
