/*
 * Converts payloads to protobuf bytes and back. To encode, CPbBuilder lays out C messages that
 * point into the caller's payload and into its own containers, then packs them in one go, so both
 * must stay unchanged until then. To decode, the bytes are unpacked into a protobuf-c tree, the
 * usable metrics are copied out and the tree is freed. Metrics and properties share SetValue and
 * GetValue, which keep the type mapping the same in both directions.
 */
#include "ops/sparkplugpayload.h"

#include "sparkplug_b.pb-c.h"

#include <deque>
#include <memory>

namespace {

using PbPayload = Quorvel__Spb__Payload;
using PbMetric = Quorvel__Spb__Payload__Metric;
using PbPropertySet = Quorvel__Spb__Payload__PropertySet;
using PbPropertyValue = Quorvel__Spb__Payload__PropertyValue;

// Sets the value members of a metric or a property value; both messages name them alike, only the
// numbers of the cases differ.
template <typename TMessage, typename TCase>
void SetValue(TMessage& message, ESparkplugType eType, const CSparkplugValue& value, TCase eInt, TCase eLong,
              TCase eFloat, TCase eDouble, TCase eBool, TCase eString) {
    // The value must hold the alternative that belongs to eType, or std::get throws
    // std::bad_variant_access. The case is set along with the member because it tells protobuf-c
    // which member of the union to pack.
    switch (eType) {
    case ESparkplugType::Int32:
        message.value_case = eInt;
        // The field is unsigned, so a negative number travels as its 32-bit pattern: -1 is sent as
        // 4294967295, and GetValue turns it back.
        message.int_value = static_cast<std::uint32_t>(std::get<std::int64_t>(value));
        break;
    case ESparkplugType::Int64:
        message.value_case = eLong;
        message.long_value = static_cast<std::uint64_t>(std::get<std::int64_t>(value));
        break;
    // Shares the long member with Int64; only the data type sent beside it tells the two apart.
    case ESparkplugType::UInt64:
        message.value_case = eLong;
        message.long_value = std::get<std::uint64_t>(value);
        break;
    case ESparkplugType::Float:
        message.value_case = eFloat;
        message.float_value = std::get<float>(value);
        break;
    case ESparkplugType::Double:
        message.value_case = eDouble;
        message.double_value = std::get<double>(value);
        break;
    case ESparkplugType::Boolean:
        message.value_case = eBool;
        message.boolean_value = std::get<bool>(value);
        break;
    case ESparkplugType::String:
        message.value_case = eString;
        // protobuf-c only reads the text while packing.
        message.string_value = const_cast<char*>(std::get<std::string>(value).c_str());
        break;
    }
}

// The value of a decoded metric or property value, as its data type says; none for a value of
// another kind than the type.
template <typename TMessage, typename TCase>
std::optional<CSparkplugValue> GetValue(const TMessage& message, ESparkplugType eType, TCase eInt, TCase eLong,
                                        TCase eFloat, TCase eDouble, TCase eBool, TCase eString) {
    const TCase eCase = message.value_case;
    switch (eType) {
    case ESparkplugType::Int32:
        // The step through std::int32_t brings the sign back: 4294967295 becomes -1, where
        // widening at once would keep the large positive number.
        if (eCase == eInt)
            return static_cast<std::int64_t>(static_cast<std::int32_t>(message.int_value));
        break;
    case ESparkplugType::Int64:
        if (eCase == eLong)
            return static_cast<std::int64_t>(message.long_value);
        break;
    case ESparkplugType::UInt64:
        if (eCase == eLong)
            return message.long_value;
        break;
    case ESparkplugType::Float:
        if (eCase == eFloat)
            return message.float_value;
        break;
    case ESparkplugType::Double:
        if (eCase == eDouble)
            return message.double_value;
        break;
    case ESparkplugType::Boolean:
        if (eCase == eBool)
            return message.boolean_value != 0;
        break;
    case ESparkplugType::String:
        if (eCase == eString && message.string_value != nullptr)
            return std::string(message.string_value);
        break;
    }
    return std::nullopt;
}

// Takes a number straight from the wire, so it may be anything. A new ESparkplugType needs its
// case here as well as in SetValue and GetValue, or decoding drops whatever carries it.
bool KnownType(std::uint32_t nType) {
    switch (static_cast<ESparkplugType>(nType)) {
    case ESparkplugType::Int32:
    case ESparkplugType::Int64:
    case ESparkplugType::UInt64:
    case ESparkplugType::Float:
    case ESparkplugType::Double:
    case ESparkplugType::Boolean:
    case ESparkplugType::String:
        return true;
    }
    return false;
}

// The constants must follow SetValue's order: int, long, float, double, bool, string. They share
// one enum type, so two swapped ones would still compile.
void SetMetricValue(PbMetric& metric, ESparkplugType eType, const CSparkplugValue& value) {
    SetValue(metric, eType, value, QUORVEL__SPB__PAYLOAD__METRIC__VALUE_INT_VALUE,
             QUORVEL__SPB__PAYLOAD__METRIC__VALUE_LONG_VALUE, QUORVEL__SPB__PAYLOAD__METRIC__VALUE_FLOAT_VALUE,
             QUORVEL__SPB__PAYLOAD__METRIC__VALUE_DOUBLE_VALUE, QUORVEL__SPB__PAYLOAD__METRIC__VALUE_BOOLEAN_VALUE,
             QUORVEL__SPB__PAYLOAD__METRIC__VALUE_STRING_VALUE);
}

void SetPropertyValue(PbPropertyValue& property, ESparkplugType eType, const CSparkplugValue& value) {
    SetValue(property, eType, value, QUORVEL__SPB__PAYLOAD__PROPERTY_VALUE__VALUE_INT_VALUE,
             QUORVEL__SPB__PAYLOAD__PROPERTY_VALUE__VALUE_LONG_VALUE,
             QUORVEL__SPB__PAYLOAD__PROPERTY_VALUE__VALUE_FLOAT_VALUE,
             QUORVEL__SPB__PAYLOAD__PROPERTY_VALUE__VALUE_DOUBLE_VALUE,
             QUORVEL__SPB__PAYLOAD__PROPERTY_VALUE__VALUE_BOOLEAN_VALUE,
             QUORVEL__SPB__PAYLOAD__PROPERTY_VALUE__VALUE_STRING_VALUE);
}

// The C messages of one payload, kept while it is packed.
class CPbBuilder {
public:
    // m_payload ends up pointing into the other members, so a copy of a builder would still refer
    // to the vectors of the first.
    explicit CPbBuilder(const CSparkplugPayload& payload) {
        m_payload.has_timestamp = 1;
        m_payload.timestamp = payload.nTimestamp;
        // The flag decides whether the field is packed at all: without a seq the 0 on the next
        // line is never sent, while a real seq of 0 is.
        m_payload.has_seq = payload.seq.has_value();
        m_payload.seq = payload.seq.value_or(0);
        // Three metrics need room for three before the first is built: a growing vector would move
        // the earlier ones away from the addresses Metric has already returned.
        m_metrics.reserve(payload.metrics.size());
        m_metricPointers.reserve(payload.metrics.size());
        for (const CSparkplugMetric& metric : payload.metrics)
            m_metricPointers.push_back(Metric(metric));
        m_payload.n_metrics = m_metricPointers.size();
        m_payload.metrics = m_metricPointers.data();
    }

    std::string Pack() const {
        // The buffer gets exactly the size that pack will write, so the messages must not change
        // between the two calls.
        std::string strBytes(quorvel__spb__payload__get_packed_size(&m_payload), '\0');
        quorvel__spb__payload__pack(&m_payload, reinterpret_cast<std::uint8_t*>(strBytes.data()));
        return strBytes;
    }

private:
    PbMetric* Metric(const CSparkplugMetric& metric) {
        PbMetric& pb = m_metrics.emplace_back();
        // The initialiser sets the message descriptor, which protobuf-c needs for packing, and
        // leaves the optional fields unset.
        pb = QUORVEL__SPB__PAYLOAD__METRIC__INIT;
        // A metric known by its alias alone gets no name field, rather than an empty one.
        if (!metric.strName.empty())
            pb.name = const_cast<char*>(metric.strName.c_str());
        pb.has_alias = metric.alias.has_value();
        pb.alias = metric.alias.value_or(0);
        pb.has_timestamp = metric.timestamp.has_value();
        pb.timestamp = metric.timestamp.value_or(0);
        // The type goes out even with a null value or an alias alone; MetricOf rejects a metric
        // without it.
        pb.has_datatype = 1;
        pb.datatype = static_cast<std::uint32_t>(metric.eType);
        // Sent only when true; a missing flag is read back as false.
        pb.has_is_historical = metric.bHistorical;
        pb.is_historical = metric.bHistorical;
        // A null metric has the flag and no value, a metric with a value has no flag, so a
        // receiver can tell null from zero.
        pb.has_is_null = !metric.value.has_value();
        pb.is_null = !metric.value.has_value();
        if (metric.value)
            SetMetricValue(pb, metric.eType, *metric.value);
        if (!metric.properties.empty())
            pb.properties = Properties(metric.properties);
        return &pb;
    }

    // Builds the set as two parallel arrays, where key i belongs to value i.
    PbPropertySet* Properties(const std::vector<CSparkplugProperty>& properties) {
        SPropertySet& set = m_sets.emplace_back();
        set.set = QUORVEL__SPB__PAYLOAD__PROPERTY_SET__INIT;
        // Sized at once because the loop stores the address of each element; a later resize would
        // leave those pointers dangling.
        set.values.resize(properties.size());
        for (std::size_t i = 0; i < properties.size(); ++i) {
            const CSparkplugProperty& property = properties[i];
            PbPropertyValue& value = set.values[i];
            value = QUORVEL__SPB__PAYLOAD__PROPERTY_VALUE__INIT;
            value.has_type = 1;
            value.type = static_cast<std::uint32_t>(property.eType);
            SetPropertyValue(value, property.eType, property.value);
            set.keys.push_back(const_cast<char*>(property.strKey.c_str()));
            set.valuePointers.push_back(&value);
        }
        // The array addresses are taken only after the loop, since keys and valuePointers may
        // still move while they grow.
        set.set.n_keys = set.keys.size();
        set.set.keys = set.keys.data();
        set.set.n_values = set.valuePointers.size();
        set.set.values = set.valuePointers.data();
        return &set.set;
    }

    // Holds the arrays its set points to, so it must stay in place until the payload is packed.
    struct SPropertySet {
        PbPropertySet set;
        std::vector<PbPropertyValue> values;
        std::vector<char*> keys;
        std::vector<PbPropertyValue*> valuePointers;
    };

    PbPayload m_payload = QUORVEL__SPB__PAYLOAD__INIT;
    std::vector<PbMetric> m_metrics; // reserved whole: the pointers below stay valid
    std::vector<PbMetric*> m_metricPointers;
    // A deque does not move its elements when it grows at the end, so the sets already handed to
    // metrics stay valid without counting them first.
    std::deque<SPropertySet> m_sets;
};

// Gives none for a metric that cannot be read, which lets the caller drop that one and keep the
// rest.
std::optional<CSparkplugMetric> MetricOf(const PbMetric& pb) {
    if (!pb.has_datatype || !KnownType(pb.datatype))
        return std::nullopt;
    CSparkplugMetric metric;
    metric.strName = pb.name != nullptr ? pb.name : "";
    if (pb.has_alias)
        metric.alias = pb.alias;
    if (pb.has_timestamp)
        metric.timestamp = pb.timestamp;
    metric.eType = static_cast<ESparkplugType>(pb.datatype);
    metric.bHistorical = pb.has_is_historical && pb.is_historical;
    // Without the null flag a matching value is required: a Boolean metric that carries an int
    // value is dropped, while a null one is kept with no value.
    if (!(pb.has_is_null && pb.is_null)) {
        metric.value = GetValue(
            pb, metric.eType, QUORVEL__SPB__PAYLOAD__METRIC__VALUE_INT_VALUE,
            QUORVEL__SPB__PAYLOAD__METRIC__VALUE_LONG_VALUE, QUORVEL__SPB__PAYLOAD__METRIC__VALUE_FLOAT_VALUE,
            QUORVEL__SPB__PAYLOAD__METRIC__VALUE_DOUBLE_VALUE, QUORVEL__SPB__PAYLOAD__METRIC__VALUE_BOOLEAN_VALUE,
            QUORVEL__SPB__PAYLOAD__METRIC__VALUE_STRING_VALUE);
        if (!metric.value)
            return std::nullopt;
    }
    const PbPropertySet* pSet = pb.properties;
    // Stops at the shorter of the two arrays, as a sender may give unequal numbers of keys and
    // values.
    for (std::size_t i = 0; pSet != nullptr && i < pSet->n_keys && i < pSet->n_values; ++i) {
        const PbPropertyValue& value = *pSet->values[i];
        // An unreadable property is skipped on its own; the metric stays.
        if (!value.has_type || !KnownType(value.type))
            continue;
        const auto eType = static_cast<ESparkplugType>(value.type);
        if (std::optional<CSparkplugValue> got =
                GetValue(value, eType, QUORVEL__SPB__PAYLOAD__PROPERTY_VALUE__VALUE_INT_VALUE,
                         QUORVEL__SPB__PAYLOAD__PROPERTY_VALUE__VALUE_LONG_VALUE,
                         QUORVEL__SPB__PAYLOAD__PROPERTY_VALUE__VALUE_FLOAT_VALUE,
                         QUORVEL__SPB__PAYLOAD__PROPERTY_VALUE__VALUE_DOUBLE_VALUE,
                         QUORVEL__SPB__PAYLOAD__PROPERTY_VALUE__VALUE_BOOLEAN_VALUE,
                         QUORVEL__SPB__PAYLOAD__PROPERTY_VALUE__VALUE_STRING_VALUE))
            metric.properties.push_back({pSet->keys[i], eType, std::move(*got)});
    }
    return metric;
}

} // namespace

// The builder lives until the end of the statement, which keeps its messages alive while Pack
// runs.
std::string EncodeSparkplug(const CSparkplugPayload& payload) {
    return CPbBuilder(payload).Pack();
}

std::optional<CSparkplugPayload> DecodeSparkplug(const std::string& strBytes) {
    // A null allocator means protobuf-c's default one, and the tree has to be freed with the same.
    // The pointer's deleter does so on every way out, even if copying a metric throws.
    const std::unique_ptr<PbPayload, void (*)(PbPayload*)> pb(
        quorvel__spb__payload__unpack(nullptr, strBytes.size(), reinterpret_cast<const std::uint8_t*>(strBytes.data())),
        [](PbPayload* p) {
            if (p != nullptr)
                quorvel__spb__payload__free_unpacked(p, nullptr);
        });
    // Unpacking returns null for bytes that do not parse.
    if (!pb)
        return std::nullopt;
    CSparkplugPayload payload;
    payload.nTimestamp = pb->timestamp;
    // A missing seq stays apart from 0, which is a valid number.
    if (pb->has_seq)
        payload.seq = pb->seq;
    // Metrics that MetricOf rejects are left out, so a payload can decode well and still hold
    // fewer metrics than were sent, or none.
    for (std::size_t i = 0; i < pb->n_metrics; ++i)
        if (std::optional<CSparkplugMetric> metric = MetricOf(*pb->metrics[i]))
            payload.metrics.push_back(std::move(*metric));
    return payload;
}
