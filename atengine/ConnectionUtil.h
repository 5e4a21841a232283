// Helpers shared by the Connection sources: argument checks on the text as it goes on the line,
// and typed reads of answer cells that tell a missing cell from a value.
#pragma once

#include <string>

#include "ATResult.h"
#include "CString.h"

namespace conn {

// How a text argument travels.
enum class Wire {
    Quoted,    // inside double quotes: no '"', CR, LF, Ctrl-Z or NUL
    Dial,      // unquoted dial string: also no ';'
    Unquoted,  // a whole parameter text built by the caller (quotes allowed): no CR, LF,
               // Ctrl-Z or NUL
};

// The 8-bit text of text (low byte of each character). False, out empty, when a character is
// above 0xFF or is refused for this kind of argument.
bool ToWire(const CString& text, std::string& out, Wire kind = Wire::Quoted);
bool WireOk(const std::string& text, Wire kind = Wire::Quoted);
bool WireOk(const char* text, Wire kind = Wire::Quoted);

// Digits 0-9, A-F, a-f only (and not empty).
bool IsHex(const std::string& text);
// Value of a hexadecimal text of 1 to 8 digits that fits an int; false otherwise.
bool HexValue(const std::string& text, int& value);

// An integer cell (not a text or a group); false when missing.
bool CellInt(const ATRESULT& r, unsigned row, unsigned col, int& value);
// A text cell; false when missing.
bool CellText(const ATRESULT& r, unsigned row, unsigned col, std::string& text);
// Number of cells of a row (0 for a missing row).
unsigned RowCols(const ATRESULT& r, unsigned row);
// The text of the cell at column 0 of a row ("" when missing or not text).
std::string RowPrefix(const ATRESULT& r, unsigned row);

// Whether a value fits a 16-bit field.
inline bool Fits16(int v) {
    return v >= -32768 && v <= 32767;
}

}  // namespace conn
