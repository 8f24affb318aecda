#pragma once
// One entry of the settings file as the program declares it: its section and
// key, the kind of its value (the type: text, whole number or flag) and the
// default a missing entry gives. The window binds its controls through these
// (TSimpleParam::Binding) and the command line reads them, so both read every
// entry the same way.
#include "platform/IniFile.h"

#include <QString>

struct TStoredSetting {
    QString Section;
    QString Key;
};

// Stored as the text itself. Only a missing entry gives Default; an empty
// value is empty text.
struct TTextSetting : TStoredSetting {
    QString Default;

    QString Read(const TIniFile& AIni) const { return AIni.ReadString(Section, Key, Default); }
    void Write(TIniFile& AIni, const QString& AValue) const { AIni.WriteString(Section, Key, AValue); }
};

// Stored in decimal; read as a whole number (platform/WholeNumber.h), Default
// when the entry is missing or holds no number.
struct TIntegerSetting : TStoredSetting {
    int Default = 0;

    int Read(const TIniFile& AIni) const { return AIni.ReadInteger(Section, Key, Default); }
    void Write(TIniFile& AIni, int AValue) const { AIni.WriteInteger(Section, Key, AValue); }
};

// Stored as 1 or 0; any number but 0 reads as true, Default when the entry is
// missing or holds no number.
struct TFlagSetting : TStoredSetting {
    bool Default = false;

    bool Read(const TIniFile& AIni) const { return AIni.ReadBool(Section, Key, Default); }
    void Write(TIniFile& AIni, bool AValue) const { AIni.WriteBool(Section, Key, AValue); }
};
