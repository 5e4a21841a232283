// Every decoder of outside text: UCS-2 hex and UTF-8 from the modem and files, GSM septets from
// PDUs, GB2312 from CSV files, and the stored text record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "CString.h"
#include "CodePages.h"
#include "TextConv.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const CString fromHex = Ucs2HexToCString(bytes);
    Check(fromHex.m_ptstr[fromHex.m_nDataLength] == 0);
    // Text that is all hex digits encodes back to the same digits, in upper case, without the
    // ragged tail.
    const std::size_t digits = bytes.size() / 4 * 4;
    bool allHex = digits > 0;
    for (std::size_t i = 0; i < digits; ++i) allHex = allHex && HexDigitValue(bytes[i]) >= 0;
    if (allHex) {
        std::string upper = bytes.substr(0, digits);
        for (char& c : upper)
            if (c >= 'a' && c <= 'f') c -= 32;
        Check(CStringToUcs2Hex(fromHex) == upper);
    }

    const CString fromUtf8 = Utf8ToCString(data, size);
    Check(Utf8ToCString(reinterpret_cast<const unsigned char*>(CStringToUtf8(fromUtf8).c_str())) ==
          fromUtf8);

    std::string septets = bytes;
    for (char& c : septets) c &= 0x7F;
    const CString wide = GsmToCString(septets);
    Check(GsmToLatin1(septets).size() <= septets.size());
    Check(static_cast<std::size_t>(wide.GetLength()) <= septets.size());
    CStringToGsm(wide);
    Latin1ToGsm(bytes);

    // GB2312 from an exactly sized, terminated copy and a destination of any size.
    const std::size_t cut = bytes.find('\0');
    std::vector<char> gb(bytes.begin(),
                         cut == std::string::npos ? bytes.end() : bytes.begin() + cut);
    gb.push_back(0);
    const int dstSize = size ? data[0] % 64 : 0;
    std::vector<unsigned char> units(dstSize + 1);
    int out = -1;
    const int answer = Gb2312ToUcs2(units.data(), dstSize, gb.data(), &out);
    Check(answer == 0 || (answer == out + 2 && answer <= dstSize && out % 2 == 0));
    const CString fromGb = Gb2312ToCString(std::string(gb.data()));
    CStringToGb2312(fromGb);

    std::vector<unsigned char> ucs2(data, data + size - size % 2);
    ucs2.push_back(0);
    ucs2.push_back(0);
    std::vector<char> gbOut(dstSize + 1);
    const int gbAnswer = Ucs2ToGb2312(gbOut.data(), dstSize, ucs2.data(), &out);
    Check(gbAnswer == 0 || (gbAnswer == out + 1 && gbAnswer <= dstSize));

    std::istringstream in(bytes);
    CString record(L"unchanged");
    if (!ReadCString(in, record)) Check(record == L"unchanged");
    return 0;
}
