// Names for numbers from the phonebook tree: the call view, the call history and the SMS list
// show a contact's name where a number belongs to one.
#pragma once

#include <optional>

#include "CString.h"
#include "MFolder.h"
#include "PhoneBookItem.h"

// Whether two numbers are the same contact's: a searched number of more than 7 characters
// matches one of more than 7 with the same last 7 (country and trunk prefixes differ); a
// shorter one only the same number.
bool PbNumbersMatch(const CString& searched, const CString& contact);

// The items of this folder alone, in list order; the first match's name goes to name.
bool PbSearchItem(CString& name, const CString& number, MFolder<PhoneBookItem>* folder);
// The folder's items first, then each subfolder in order, depth first. A null folder: false.
bool PbSearchName(CString& name, const CString& number, MFolder<PhoneBookItem>* folder);

// Numbers separated by ',' or ';' as their contacts' names (the number itself where there is
// none, or the name is empty), joined by "; "; nullopt when nothing is left. The root's own items
// are not searched, only its subfolders.
std::optional<CString> ConvertNumber(const CString& numbers, MFolder<PhoneBookItem>& root);
