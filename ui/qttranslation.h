#pragma once
// Qt's own texts in Chinese: the file dialogs' "Save As", "Look in", "Cancel" and the like come from
// Qt's translation qtbase_zh_CN, which Debian ships in qt6-translations-l10n.

class CQtTranslation {
public:
    // Loads qtbase_zh_CN from Qt's translation folder into the application once; false when it is
    // missing.
    static bool Install();
};
