// Octet and bit buffer in which SMS PDUs are built and taken apart, with the TP field coders.
#pragma once

#include <cstdint>
#include <string>

#include "GSMAddress.h"
#include "GSMTimeStamp.h"

class PDUBitStream {
public:
    static constexpr unsigned kSize = 512;

    // Writer over an empty buffer.
    PDUBitStream();
    // Reader over the first min(len, 512) octets of data.
    PDUBitStream(const void* data, unsigned len);
    PDUBitStream(const PDUBitStream&) = delete;
    PDUBitStream& operator=(const PDUBitStream&) = delete;

    // Writers. Nothing is ever stored at or beyond the limit.
    void PutBit(int bit);
    void PutBits(unsigned value, uint8_t n);
    void PutOctet(uint8_t value);
    void AlignOctet();
    void MarkUserData();
    void AlignSeptet();
    void PutTPAddress(const GSMAddress& addr);
    void PutSeptets(const std::string& gsmCodes);
    void PutAddressDigits(const std::string& digits);
    void PutSCAddress(const GSMAddress& addr);
    void PutTimeStamp(const GSMTimeStamp& ts);
    void PutDecimal(int value, unsigned width);
    void PutDigits(const std::string& digits);
    std::string ToHex();

    // Readers. Nothing is ever read at or beyond the limit: such reads give 0 and mark the
    // stream as overrun.
    int GetBit();
    unsigned GetBits(uint8_t n);
    uint8_t GetOctet();
    int GetDCSAlphabet();
    std::string GetAddressDigits(unsigned n);
    std::string GetDigits(unsigned n);
    int GetDecimal(uint8_t n);
    std::string GetSeptets(int n);
    GSMAddress GetTPAddress();
    GSMAddress GetSCAddress();
    bool GetTimeZone(GSMTimeStamp& ts);
    GSMTimeStamp GetTimeStamp();
    int GetLength();

    // True once a read wanted data past the end, or a write was dropped at the limit.
    bool Overrun() const { return m_bOverrun; }
    // The alphabet of a data coding scheme octet: 0 default 7-bit, 4 8-bit data, 8 UCS2.
    static int DCSAlphabet(uint8_t dcs);

    // Longest address values the transfer layer allows: 10 octets, that is 20 semi-octet
    // digits or 11 packed septets (an escaped character takes two).
    static constexpr unsigned kMaxAddressDigits = 20;
    static constexpr unsigned kMaxAlphaChars = 11;
    // False for a number with more digits than an address field holds (a name is cut to fit
    // instead, so it always fits).
    static bool FitsAddressField(const GSMAddress& addr);

private:
    template <typename Sink>
    void ReadSemiOctets(unsigned n, Sink sink);
    void SkipBit();
    void NextOctet();

    uint8_t m_buf[kSize];
    uint8_t* m_pCur;
    uint8_t* m_pEnd;
    uint8_t* m_pUserData;
    uint8_t m_nBitPos = 0;
    bool m_bOverrun = false;
};
