// Writers of xBase table and memo files for tests, built byte by byte from the published
// layout, independent of the reader under test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dbftest {

struct FieldSpec {
    std::string name;
    char type;
    int length;
    int decimals = 0;
};

class DbfWriter {
public:
    DbfWriter(uint8_t version, std::vector<FieldSpec> fields) : version_(version), fields_(std::move(fields)) {}

    // One record: `deleted` marks it; `values` are the raw field bytes, padded by the writer.
    void Add(const std::vector<std::string>& values, bool deleted = false) {
        std::string rec(1, deleted ? '*' : ' ');
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            std::string v = values[i];
            const bool right = fields_[i].type == 'N';
            v.resize(std::min<std::size_t>(v.size(), fields_[i].length));
            std::string pad(fields_[i].length - v.size(), fields_[i].type == 'I' ? '\0' : ' ');
            rec += right ? pad + v : v + pad;
        }
        records_.push_back(rec);
    }

    std::string Bytes() const {
        const int header_length = 32 + 32 * static_cast<int>(fields_.size()) + 1 + (version_ == 0x30 ? 263 : 0);
        int record_length = 1;
        for (const auto& f : fields_) record_length += f.length;
        std::string h(32, '\0');
        h[0] = static_cast<char>(version_);
        h[1] = 104;
        h[2] = 1;
        h[3] = 2;
        Put32(&h, 4, static_cast<uint32_t>(records_.size()));
        Put16(&h, 8, header_length);
        Put16(&h, 10, record_length);
        for (const auto& f : fields_) {
            std::string d(32, '\0');
            std::memcpy(d.data(), f.name.data(), f.name.size());
            d[11] = f.type;
            d[16] = static_cast<char>(f.length & 0xFF);
            d[17] = static_cast<char>(f.decimals);
            h += d;
        }
        h += '\x0D';
        if (version_ == 0x30) h += std::string(263, '\0');
        for (const auto& r : records_) h += r;
        h += '\x1A';
        return h;
    }

    static void Put16(std::string* s, int at, int v) {
        (*s)[at] = static_cast<char>(v & 0xFF);
        (*s)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    static void Put32(std::string* s, int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }

private:
    uint8_t version_;
    std::vector<FieldSpec> fields_;
    std::vector<std::string> records_;
};

// A FoxPro memo file with 64-byte blocks; returns the block number of each memo added.
class FptWriter {
public:
    FptWriter() : bytes_(512, '\0') { bytes_[7] = 64; }
    uint32_t Add(const std::string& data, uint32_t type = 1) {
        const uint32_t block = static_cast<uint32_t>(bytes_.size() / 64);
        std::string b(8, '\0');
        for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
        const auto len = static_cast<uint32_t>(data.size());
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>((len >> (24 - 8 * i)) & 0xFF);
        b += data;
        b.resize((b.size() + 63) / 64 * 64, '\0');
        bytes_ += b;
        const uint32_t next = static_cast<uint32_t>(bytes_.size() / 64);
        for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<char>((next >> (24 - 8 * i)) & 0xFF);
        return block;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace dbftest
