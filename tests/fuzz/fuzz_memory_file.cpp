// Drives a memory file with operations taken from the input: seeks, typed
// reads, characters, lines and writes must never touch memory outside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/xp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte splits the input into commands and the file's contents.
    size_t split = 1 + data[0] % (size - 1);
    const uint8_t* commands = data + 1;
    size_t commandCount = split - 1;
    // Writes land in the file's own copy: the input itself must stay untouched.
    void* contents = std::malloc(size - split + 1);
    if (!contents) return 0;
    std::memcpy(contents, data + split, size - split);
    XpMemoryFile f(contents, size - split, true);
    f.Open(XpOpen_Read | (commandCount % 2 ? XpOpen_Text : 0));
    for (size_t i = 0; i + 1 < commandCount; i += 2) {
        const uint8_t op = commands[i], arg = commands[i + 1];
        int order = 1 + arg % 4; // 4 is an invalid order
        switch (op % 10) {
        case 0:
            f.Seek(static_cast<int8_t>(arg) * 3, op / 10 % 3);
            break;
        case 1: {
            uint32_t v;
            f.ReadUInt32(&v, order);
            break;
        }
        case 2: {
            uint64_t v;
            f.ReadUInt64(&v, order);
            break;
        }
        case 3: {
            wchar_t c;
            f.ReadChar(&c);
            break;
        }
        case 4: {
            XpString line;
            f.ReadLine(&line);
            break;
        }
        case 5: {
            wchar_t buffer[8];
            f.ReadLine(buffer, 2 + arg % 7);
            break;
        }
        case 6: {
            uint8_t buffer[64];
            uint64_t count = 0;
            f.Read(buffer, arg % 64, &count);
            break;
        }
        case 7: {
            uint64_t count = 0;
            f.Write(commands, commandCount < arg ? commandCount : arg, &count);
            break;
        }
        case 8:
            f.SetSize(arg * 5);
            break;
        default:
            f.WriteChar(static_cast<wchar_t>(arg * 1031));
            break;
        }
    }
    return 0;
}
