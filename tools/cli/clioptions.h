#pragma once
// The command line of quorvel-cli: every option any command takes, parsed GNU-style (options before
// or after the command). Which options a command accepts is checked against its table entry.

#include "comm/myserialcommunication.h"
#include "platform/serialstream.h"

#include <optional>
#include <string>
#include <vector>

struct CCliOptions {
    std::string strPort;
    CSerialLineSettings line; // 19200 baud, 8 data bits, even parity, one stop bit
    int nStation = 0;
    bool bStationGiven = false;
    int nHostWait = 0;
    int nNetAllowance = CmySerialCommunication::kNetAllowanceDefaultMs; // ms added to replies over a network
    bool bFullWait = false;
    int nQuickTimeout = 0; // 0 the normal exchange, else the quick time-out in ms
    bool bVerbose = false;
    int nRepeat = 1; // 0 = until Ctrl+C
    int nIntervalMs = 1000;
    bool bIntervalGiven = false;
    bool bJson = false;
    bool bCsv = false; // acquire: the rows as in the data files
    bool bCrc = false;
    int nTries = 1;
    int nExpect = -1; // -1: until silence
    std::vector<int> stations;
    std::string strFolder;
    int nMinutes = 0;
    int nRounds = 0;
    std::string strModel;
    std::string strConfig; // acquire: the lines and their settings from this file instead
    // Publishing the acquisition to an MQTT broker; the password only from a file or the environment.
    std::string strMqttUrl;
    std::string strTopicBase;
    std::string strMqttUser;
    std::string strMqttPasswordFile;
    std::string strMqttCaFile;
    std::string strSparkplug; // "GROUP/NODE": the broker of --mqtt gets Sparkplug B instead of JSON topics
    // The bus monitor: the raw bytes saved to / read back from a capture file, frames to the trace.
    std::string strSave;
    std::string strReplay;
    bool bTrace = false;
    bool bHelp = false;
    std::string strCommand;
    std::vector<std::string> args;  // after the command name
    std::vector<std::string> given; // long names of the options on the command line, in order
};

// Parses argv into opt. On a malformed or unknown option returns false with the reason (UTF-8).
bool ParseCliOptions(int argc, char** argv, CCliOptions& opt, std::string& strError);

// Whole numbers and finite floats, the whole text or nothing.
std::optional<long> ParseCliInt(const std::string& str, long nMin, long nMax);
std::optional<float> ParseCliFloat(const std::string& str);

// "1-5,7": stations 1..32 and ranges of them, each once, in the order given; none when malformed.
std::optional<std::vector<int>> ParseStationList(const std::string& strValue);

// "COMn" names a COM number; "tcp://" and "rfc2217://" a network line; anything else is a device path.
std::optional<int> ComNumber(const std::string& strPort);
