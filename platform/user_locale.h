// The user's locale and the composition of messages with their argument.
#pragma once

#include <string>
#include <vector>

std::string detectLocale(const std::vector<std::wstring>& arguments);
void splitLocale(const std::string& name);
bool getLocaleLanguage(std::string& out);
bool getLocaleCountry(std::string& out);
// Back to no language and no country, as before the DataFile is read (tests).
void resetUserLocale();

// Message id with its first "{0}" replaced by argument (none: left as it is).
std::wstring composeMessage(int id, const wchar_t* argument);
// The same with an 8-bit argument, widened byte for byte (at most 6000 characters).
std::wstring composeMessageA(int id, const char* argument);
