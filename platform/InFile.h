#pragma once
// A file read as a stream, opened close-on-exec like every descriptor of the program's
// (std::ifstream opens through fopen without "e": a program started on another thread meanwhile
// would inherit the file). Read, seek and test it as a std::ifstream; a file that cannot be
// opened leaves the stream failed. The file is closed with the stream.

#include <ext/stdio_filebuf.h>

#include <filesystem>
#include <istream>

namespace kalmora {

class InFile : public std::istream {
public:
    explicit InFile(const std::filesystem::path& file);
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;

private:
    __gnu_cxx::stdio_filebuf<char> buffer_;
};

} // namespace kalmora
