#pragma once
// Cuts the byte stream of a serial line into request frames, knowing the length of each request by its
// function code. Garbage is dropped when the line falls idle, so the next request starts clean.

#include <cstddef>
#include <cstdint>
#include <vector>

class CSimFramer {
public:
    static constexpr size_t kMaxBuffer = 512;

    // Appends received bytes; returns the complete requests with a good CRC found at the front.
    std::vector<std::vector<uint8_t>> Feed(const uint8_t* pData, size_t nLen);
    // The line fell idle: returns what is left if the instrument should answer it (a request of the right
    // length but a bad CRC, or a well-formed frame of unknown code or length), else nothing; clears the buffer.
    std::vector<uint8_t> Flush();
    bool IsEmpty() const { return m_buffer.empty(); }

private:
    std::vector<uint8_t> m_buffer;
};
