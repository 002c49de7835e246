#pragma once
// Dates as users type them and as the programs write them ("yyyy-MM-dd").
#include <chrono>
#include <string>

using Date = std::chrono::year_month_day;
// Reads a date typed by a user ("200506", "20050612", "2005.6", "2005/6/12", "2005年6月",
// "2005年6月12日", "2005-6-1"). An empty or blank text is accepted with `date` unchanged.
// False for a text that is no date.
bool getdatefromstr(const std::string& text, Date& date);
// "yyyy-MM-dd"
std::string datetostr(const Date& date);
// Today's local date.
Date today();
