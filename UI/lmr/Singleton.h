#pragma once

// One shared instance of T, created on first use.
template <typename T> class Singleton {
public:
    static T &Instance()
    {
        static T m_Instance;
        return m_Instance;
    }

private:
    Singleton() = default;
};
