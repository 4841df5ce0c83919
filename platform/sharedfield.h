#pragma once
// A field of a model that one thread writes while another reads it (a worker stores what it read
// from the instrument while the window repaints from it). Reads and writes are atomic; copying or
// assigning the model as a whole copies the value as it stands.

#include <atomic>

template <class T> class CSharedField {
public:
    CSharedField(T value = T{}) noexcept : m_value(value) {}
    CSharedField(const CSharedField& other) noexcept : m_value(other.Get()) {}
    CSharedField& operator=(const CSharedField& other) noexcept {
        Set(other.Get());
        return *this;
    }
    CSharedField& operator=(T value) noexcept {
        Set(value);
        return *this;
    }
    operator T() const noexcept { return Get(); }

    T Get() const noexcept { return m_value.load(); }
    void Set(T value) noexcept { m_value.store(value); }

private:
    std::atomic<T> m_value;
};
