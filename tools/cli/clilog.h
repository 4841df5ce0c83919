#pragma once
// Messages on standard error, one line each and whole even when several lines' threads speak at
// once. When standard error is the systemd journal (JOURNAL_STREAM names it), each line carries its
// level as the journal reads it: "<3>" error, "<4>" warning, "<6>" information.

#include <string_view>

enum class ECliLevel : int { Error = 3, Warning = 4, Info = 6 };

void CliSay(ECliLevel eLevel, std::string_view strText);

// Whether standard error is the journal stream that JOURNAL_STREAM ("DEVICE:INODE") names.
bool StderrIsJournal();
