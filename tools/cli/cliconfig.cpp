/*
 * Turns the TOML text of an acquisition into a CAcquireConfig, or into one sentence saying why it
 * cannot be used. Keys go from the top table down through handlers that store the value and return
 * whether they know the key, and one CConfigReader passes through all of them, holding the first
 * refusal. Handlers may carry on and even store a refused value, because the reader's state
 * decides at the end whether the config is handed out. Rules that span several lines are checked
 * last, on entries that have already passed one by one.
 */
#include "tools/cli/cliconfig.h"

#include "comm/baudtable.h"
#include "comm/myserialcommunication.h"
#include "ops/sparkplugmetrics.h"
#include "platform/lineurl.h"
#include "platform/regularfile.h"
#include "platform/systemerror.h"
#include "tools/cli/climodel.h"
#include "tools/cli/clioptions.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <tuple>

namespace {

// Collects the first reason a value is refused, with where it stands.
class CConfigReader {
public:
    explicit CConfigReader(std::string strPath) : m_strPath(std::move(strPath)) {}

    // The reason doubles as the failure flag. Refuse() writes at least the path and the file line
    // into it, so it is not empty after a refusal.
    bool Failed() const { return !m_strWhy.empty(); }
    const std::string& Why() const { return m_strWhy; }

    // "FILE:LINE: [line "NAME": ]KEY: WHY"; only the first failure is kept.
    void Refuse(const toml::source_region& where, const std::string& strKey, const std::string& strWhy) {
        // Lets callers go on after a refusal without testing for it: a later complaint, often a
        // result of the first, cannot replace it.
        if (Failed())
            return;
        m_strWhy = m_strPath + ":" + std::to_string(where.begin.line) + ": " +
                   (m_strLine.empty() ? "" : "line \"" + m_strLine + "\": ") + (strKey.empty() ? "" : strKey + ": ") +
                   strWhy;
    }
    // Sets the [[line]] name that later refusals carry. It stays until changed, so an empty name
    // must be set once the entries are done.
    void EnterLine(const std::string& strName) { m_strLine = strName; }

    // Calls fnKey for each key of table; a key fnKey does not know is refused (named after strPrefix).
    void EachKey(const toml::table& table, const std::function<bool(const std::string&, const toml::node&)>& fnKey,
                 const std::string& strPrefix = "") {
        // The table iterates in key order, not file order, so with several mistakes the one told
        // is the first by key name. fnKey returning false means "not my key"; a bad value of a
        // known key is refused inside fnKey, which still returns true. With the prefix "mqtt." an
        // unknown key foo is reported as "mqtt.foo".
        for (const auto& [key, node] : table)
            if (!Failed() && !fnKey(std::string(key.str()), node))
                Refuse(key.source(), strPrefix + std::string(key.str()), "unknown key");
    }

    // As in the two readers below, an empty result means the refusal is already recorded, so the
    // caller only skips its store.
    std::optional<std::string> String(const std::string& strKey, const toml::node& node) {
        if (const auto* pValue = node.as_string())
            return pValue->get();
        Refuse(node.source(), strKey, "is not a text in quotes");
        return std::nullopt;
    }
    // Both bounds are allowed. The comparison is made on the 64-bit TOML value before the cast, so
    // 5000000000 is refused instead of being cut to an int; nMin and nMax must themselves fit an
    // int. A value written as 9600.0 is a float and is refused too.
    std::optional<int> Integer(const std::string& strKey, const toml::node& node, long nMin, long nMax) {
        const auto* pValue = node.as_integer();
        if (pValue && pValue->get() >= nMin && pValue->get() <= nMax)
            return static_cast<int>(pValue->get());
        Refuse(node.source(), strKey, "is not a whole number " + std::to_string(nMin) + ".." + std::to_string(nMax));
        return std::nullopt;
    }
    std::optional<bool> Boolean(const std::string& strKey, const toml::node& node) {
        if (const auto* pValue = node.as_boolean())
            return pValue->get();
        Refuse(node.source(), strKey, "is not true or false");
        return std::nullopt;
    }

private:
    std::string m_strPath;
    // Empty outside the [[line]] entries; Refuse() then leaves out the line part of the message.
    std::string m_strLine;
    std::string m_strWhy;
};

// Builds the list for the refusal message from the baud table itself, so the message follows when
// a rate is added.
std::string BaudRates() {
    std::string strRates;
    for (const CBaudCode& code : kBaudCodes)
        strRates += (strRates.empty() ? "" : ", ") + std::to_string(code.nBaudRate);
    return strRates;
}

// A line key: stored into line when it is one, refused with the reason when its value is not.
bool ReadLineKey(CConfigReader& reader, const std::string& strKey, const toml::node& node, CAcquireLineConfig& line) {
    if (strKey == "name") {
        if (auto strName = reader.String(strKey, node)) {
            // Compiled once for all lines. regex_match needs the whole text to fit, which keeps
            // separators and dots out of a name that becomes a folder.
            static const std::regex kName("[A-Za-z0-9_-]{1,32}");
            if (!std::regex_match(*strName, kName))
                reader.Refuse(node.source(), strKey, "\"" + *strName + "\" is not 1..32 of A-Z a-z 0-9 _ -");
            line.strName = *strName;
        }
    } else if (strKey == "port") {
        // Only text that looks like a line URL has to parse as one. Any other text that is not
        // empty, such as /dev/ttyUSB0, is taken as given.
        if (auto strPort = reader.String(strKey, node)) {
            if (strPort->empty() || (LooksLikeLineUrl(*strPort) && !ParseLineUrl(*strPort)))
                reader.Refuse(node.source(), strKey,
                              "\"" + *strPort +
                                  "\" is not a device path, COMn, tcp://HOST:PORT or rfc2217://HOST:PORT");
            line.strPort = *strPort;
        }
    } else if (strKey == "baud") {
        if (auto nBaud = reader.Integer(strKey, node, 1, 4000000)) {
            // The range above only bounds the number; the table decides. 12345 passes the range
            // and is refused here.
            if (!BaudCodeOf(*nBaud))
                reader.Refuse(node.source(), strKey, std::to_string(*nBaud) + " is not one of " + BaudRates());
            line.line.nBaudRate = *nBaud;
        }
    } else if (strKey == "parity") {
        if (auto strParity = reader.String(strKey, node)) {
            // The position in this string is the stored parity: N gives 0, O gives 1, E gives 2.
            // Changing the order changes the line settings.
            const std::string kCodes = "NOE";
            if (strParity->size() != 1 || kCodes.find((*strParity)[0]) == std::string::npos)
                reader.Refuse(node.source(), strKey, "\"" + *strParity + "\" is not \"N\", \"O\" or \"E\"");
            else
                line.line.nParity = static_cast<int>(kCodes.find((*strParity)[0]));
        }
    } else if (strKey == "stop") {
        // The stored value is a code, not the count: 1 in the file becomes 0 and 2 stays 2.
        if (auto nStop = reader.Integer(strKey, node, 1, 2))
            line.line.nStopBits = *nStop == 1 ? 0 : 2;
    } else if (strKey == "host_wait") {
        if (auto nWait = reader.Integer(strKey, node, 0, 100000))
            line.nHostWait = *nWait;
    } else if (strKey == "net_allowance") {
        if (auto nAllowance = reader.Integer(strKey, node, 0, 10000))
            line.nNetAllowance = *nAllowance;
    } else if (strKey == "full_wait") {
        if (auto bFull = reader.Boolean(strKey, node))
            line.bFullWait = *bFull;
    } else if (strKey == "stations") {
        if (auto strStations = reader.String(strKey, node)) {
            std::optional<std::vector<int>> stations = ParseStationList(*strStations);
            if (!stations)
                reader.Refuse(node.source(), strKey,
                              "\"" + *strStations + "\" is not a list of stations 1..32 such as \"1-5,7\", each once");
            else
                line.stations = std::move(*stations);
            // Puts the stations in ascending order, so that SameLine(), which compares the lists
            // element by element, does not see a mere reordering as a change. After a refusal the
            // list is empty and this does nothing.
            std::sort(line.stations.begin(), line.stations.end());
        }
    } else {
        // Makes EachKey() report the key as unknown. A known key with a bad value has to end in
        // the true below.
        return false;
    }
    return true;
}

void ReadLine(CConfigReader& reader, const toml::node& node, CAcquireConfig& config) {
    const toml::table* pTable = node.as_table();
    if (!pTable) {
        reader.Refuse(node.source(), "line", "is not a table ([[line]])");
        return;
    }
    CAcquireLineConfig line;
    // Kept because CheckLines() runs on the finished structs, without the TOML nodes, and still
    // has to name a file line.
    line.nSourceLine = static_cast<int>(node.source().begin.line);
    // Set before the keys are read, so that a net_allowance in the entry replaces it.
    line.nNetAllowance = CmySerialCommunication::kNetAllowanceDefaultMs;
    // The name first, so that every later reason names the line.
    const toml::node* pName = pTable->get("name");
    // Without a usable name the entry is called by its position: the second one is "#2", as one
    // line has been stored by then.
    reader.EnterLine(pName && pName->is_string() ? pName->as_string()->get()
                                                 : "#" + std::to_string(config.lines.size() + 1));
    reader.EachKey(*pTable, [&](const std::string& strKey, const toml::node& value) {
        return ReadLineKey(reader, strKey, value, line);
    });
    // Only presence is tested. If a key was refused above, that reason stands and these calls
    // change nothing.
    for (const char* pszKey : {"name", "port", "stations"})
        if (!pTable->contains(pszKey))
            reader.Refuse(node.source(), pszKey, "missing");
    config.lines.push_back(std::move(line));
}

// The broker keys of [mqtt] or [sparkplug] (strTable), and the table's own keys through fnOwn.
std::optional<CMqttInput> ReadBroker(CConfigReader& reader, const toml::node& node, const std::string& strTable,
                                     const std::function<bool(const std::string&, const toml::node&)>& fnOwn) {
    // An empty result is returned only for a node that is not a table. A table with bad or missing
    // keys still gives a value, so callers have to ask the reader whether it failed.
    const toml::table* pTable = node.as_table();
    if (!pTable) {
        reader.Refuse(node.source(), strTable, "is not a table ([" + strTable + "])");
        return std::nullopt;
    }
    CMqttInput input;
    // Maps each shared key to the member that takes it, so another plain text key needs only one
    // more row here.
    const std::map<std::string, std::string CMqttInput::*> kKeys = {{"url", &CMqttInput::strUrl},
                                                                    {"user", &CMqttInput::strUser},
                                                                    {"password_file", &CMqttInput::strPasswordFile},
                                                                    {"cafile", &CMqttInput::strCaFile}};
    reader.EachKey(
        *pTable,
        [&](const std::string& strKey, const toml::node& value) {
            const auto it = kKeys.find(strKey);
            // Keys outside the map go to the caller's handler, and its false makes EachKey()
            // refuse them under the table's prefix.
            if (it == kKeys.end())
                return fnOwn(strKey, value);
            if (auto strValue = reader.String(strTable + "." + strKey, value)) {
                std::string strWhy;
                // Only the URL is examined on its own here; the other three texts are just stored.
                if (strKey == "url" && !ParseBrokerUrl(*strValue, strWhy))
                    reader.Refuse(value.source(), strTable + ".url", strWhy);
                input.*(it->second) = *strValue;
            }
            return true;
        },
        strTable + ".");
    if (!pTable->contains("url"))
        reader.Refuse(node.source(), strTable + ".url", "missing");
    return input;
}

void ReadMqtt(CConfigReader& reader, const toml::node& node, CAcquireConfig& config) {
    // Held apart because the input it belongs to exists only once ReadBroker() has returned.
    std::string strBase;
    std::optional<CMqttInput> input =
        ReadBroker(reader, node, "mqtt", [&](const std::string& strKey, const toml::node& value) {
            if (strKey != "topic_base")
                return false;
            if (const std::optional<std::string> strValue = reader.String("mqtt.topic_base", value)) {
                if (std::string strWhy; !ParseTopicBase(*strValue, strWhy))
                    reader.Refuse(value.source(), "mqtt.topic_base", strWhy);
                strBase = *strValue;
            }
            return true;
        });
    if (!input)
        return;
    input->strTopicBase = strBase;
    // A trial run: the settings made are thrown away and only the reason for a failure is used. It
    // is skipped after a refusal, when the input may be incomplete.
    if (std::string strWhy; !reader.Failed() && !MakeMqttSettings(*input, strWhy))
        reader.Refuse(node.source(), "mqtt", strWhy);
    config.mqtt = input;
}

void ReadSparkplug(CConfigReader& reader, const toml::node& node, CAcquireConfig& config) {
    CSparkplugInput sparkplug;
    std::optional<CMqttInput> input =
        ReadBroker(reader, node, "sparkplug", [&](const std::string& strKey, const toml::node& value) {
            // topic_base is not accepted in this table, so it is refused as an unknown key; the
            // topic base is set below.
            if (strKey != "group" && strKey != "node")
                return false;
            if (const std::optional<std::string> strValue = reader.String("sparkplug." + strKey, value)) {
                if (std::string strWhy; !IsSparkplugId(*strValue, strWhy))
                    reader.Refuse(value.source(), "sparkplug." + strKey, strWhy);
                (strKey == "group" ? sparkplug.strGroup : sparkplug.strNode) = *strValue;
            }
            return true;
        });
    if (!input)
        return;
    // as_table() cannot be null here, since ReadBroker() gave a value and does so only for a
    // table.
    for (const char* pszKey : {"group", "node"})
        if (!node.as_table()->contains(pszKey))
            reader.Refuse(node.source(), std::string("sparkplug.") + pszKey, "missing");
    // Takes the place of a base from the file, so that the trial below sees a complete input.
    input->strTopicBase = kSparkplugNamespace;
    if (std::string strWhy; !reader.Failed() && !MakeMqttSettings(*input, strWhy))
        reader.Refuse(node.source(), "sparkplug", strWhy);
    sparkplug.broker = *input;
    config.sparkplug = sparkplug;
}

bool ReadTopKey(CConfigReader& reader, const std::string& strKey, const toml::node& node, CAcquireConfig& config) {
    if (strKey == "folder") {
        if (auto strFolder = reader.String(strKey, node)) {
            if (strFolder->empty())
                reader.Refuse(node.source(), strKey, "is empty");
            config.strFolder = *strFolder;
        }
    } else if (strKey == "interval") {
        if (auto nInterval = reader.Integer(strKey, node, kMinRoundMs, kMaxRoundMs))
            config.nIntervalMs = *nInterval;
    } else if (strKey == "model") {
        if (auto strModel = reader.String(strKey, node)) {
            // The name returned by the lookup is stored, not the text from the file. When there is
            // none, the empty string stands in only until the refusal drops the config.
            const std::optional<std::string> name = CliModelName(*strModel);
            if (!name)
                reader.Refuse(node.source(), strKey,
                              "\"" + *strModel + "\" is not 压力开关, 多参数字传感器 or 温度/液位/压力变送器");
            config.strModel = name.value_or("");
        }
    } else if (strKey == "mqtt") {
        ReadMqtt(reader, node, config);
    } else if (strKey == "sparkplug") {
        ReadSparkplug(reader, node, config);
    } else if (strKey == "line") {
        // [[line]] gives an array of tables, while a single [line] gives a table and is refused.
        const toml::array* pLines = node.as_array();
        if (!pLines)
            reader.Refuse(node.source(), strKey, "is not a list of [[line]] tables");
        // The null test in the condition matters, as the refusal above does not return. The loop
        // ends at the first entry that fails.
        for (std::size_t i = 0; pLines && i < pLines->size() && !reader.Failed(); ++i)
            ReadLine(reader, *pLines->get(i), config);
        // Keys sorted after "line", such as model and mqtt, are read next and would otherwise be
        // blamed on the last line.
        reader.EnterLine("");
    } else {
        return false;
    }
    return true;
}

// The same port, however it is written: a URL normalised, anything else as given.
std::string PortKey(const std::string& strPort) {
    // Two spellings of one URL give the same key, so their stations are compared as being on one
    // port.
    if (const std::optional<CLineUrl> url = ParseLineUrl(strPort))
        return LineUrlText(*url);
    return strPort;
}

// Names unique; no station on two lines of the same port.
void CheckLines(CConfigReader& reader, const CAcquireConfig& config) {
    std::set<std::string> names;
    std::map<std::pair<std::string, int>, std::string> owners; // (port, station) -> line
    for (const CAcquireLineConfig& line : config.lines) {
        // Only the beginning line is filled in, which is the one part of the region that Refuse()
        // reads.
        const toml::source_region where{{static_cast<toml::source_index>(line.nSourceLine), 1}, {}, {}};
        reader.EnterLine(line.strName);
        if (!names.insert(line.strName).second)
            reader.Refuse(where, "name", "another line has this name");
        for (int nStation : line.stations) {
            // emplace() leaves an existing entry alone, so it->second is the earlier line. With
            // lines "a" and "b" both on COM3 and both listing station 5, the refusal stands under
            // "b" and names "a" as the other.
            const auto [it, bNew] = owners.emplace(std::pair(PortKey(line.strPort), nStation), line.strName);
            if (!bNew)
                reader.Refuse(where, "stations",
                              "station " + std::to_string(nStation) + " is also on line \"" + it->second +
                                  "\" of the same port " + line.strPort);
        }
    }
    reader.EnterLine("");
    if (config.lines.empty())
        reader.Refuse({{1, 1}, {}, {}}, "line", "no [[line]] given");
}

} // namespace

bool CAcquireLineConfig::SameLine(const CAcquireLineConfig& other) const {
    // nSourceLine is left out, so an entry that only moved within the file still counts as the
    // same. A new setting has to be added here, or a change to it goes unnoticed. The tuple holds
    // references, which is fine while both objects live through the comparison.
    const auto key = [](const CAcquireLineConfig& c) {
        return std::tie(c.strName, c.strPort, c.line.nBaudRate, c.line.nDataBits, c.line.nParity, c.line.nStopBits,
                        c.nHostWait, c.nNetAllowance, c.bFullWait, c.stations);
    };
    return key(*this) == key(other);
}

bool CAcquireConfig::SameCommon(const CAcquireConfig& other) const {
    // The leading bool tells an absent table from one whose texts are all empty. Both branches
    // must give the same tuple type, hence the empty strings. The password and CA files are
    // compared by path, not by content.
    const auto mqttKey = [](const std::optional<CMqttInput>& m) {
        return m ? std::tuple(true, m->strUrl, m->strTopicBase, m->strUser, m->strPasswordFile, m->strCaFile)
                 : std::tuple(false, std::string(), std::string(), std::string(), std::string(), std::string());
    };
    // Reuses the broker key, so an absent [sparkplug] differs from a present one through the same
    // leading bool.
    const auto sparkplugKey = [&](const std::optional<CSparkplugInput>& s) {
        return std::tuple(mqttKey(s ? std::optional(s->broker) : std::nullopt), s ? s->strGroup : "",
                          s ? s->strNode : "");
    };
    return strFolder == other.strFolder && nIntervalMs == other.nIntervalMs && strModel == other.strModel &&
           mqttKey(mqtt) == mqttKey(other.mqtt) && sparkplugKey(sparkplug) == sparkplugKey(other.sparkplug);
}

std::optional<CAcquireConfig> ReadAcquireConfig(const std::string& strPath, std::string& strWhy) {
    const std::optional<std::string> text = ReadRegularFile(strPath, strWhy);
    if (!text) {
        // ReadRegularFile() fills in the bare reason; the path is put in front to match the other
        // messages.
        strWhy = strPath + ": " + strWhy;
        return std::nullopt;
    }
    const std::string& strText = *text;
    // Declared outside the try block because it is read after it.
    toml::table table;
    try {
        table = toml::parse(strText, strPath);
    } catch (const toml::parse_error& error) {
        // A syntax error ends the reading here, before any key is looked at, with the file line
        // taken from the parser.
        strWhy = strPath + ":" + std::to_string(error.source().begin.line) + ": " + std::string(error.description());
        return std::nullopt;
    }
    CConfigReader reader(strPath);
    CAcquireConfig config;
    reader.EachKey(table, [&](const std::string& strKey, const toml::node& node) {
        return ReadTopKey(reader, strKey, node, config);
    });
    // Runs only when each entry has passed, so it can rely on valid names and station lists.
    if (!reader.Failed())
        CheckLines(reader, config);
    // The one place where a recorded refusal becomes the result; whatever was stored in config up
    // to then is dropped.
    if (reader.Failed()) {
        strWhy = reader.Why();
        return std::nullopt;
    }
    return config;
}
