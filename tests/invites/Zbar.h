#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace nocturo::test {

// The raw bytes zbarimg reads from the QR codes in a picture file; "" when it finds none.
inline std::string zbarRead(const std::string& file)
{
    const std::string command = "zbarimg --quiet --raw -Sbinary '" + file + "' 2>/dev/null";
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    std::string out;
    std::array<char, 512> chunk {};
    while (const std::size_t n = fread(chunk.data(), 1, chunk.size(), pipe.get())) {
        out.append(chunk.data(), n);
    }
    return out;
}

} // namespace nocturo::test
