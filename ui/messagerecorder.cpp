/*
 * Stands in for the screen by installing itself as the message hook for its lifetime. Each box
 * then arrives in Answer, which stores the record and chooses the reply, while the readers return
 * copies. One mutex guards both the records and the waiting answers.
 */
#include "ui/messagerecorder.h"

#include <QStringList>

CMessageRecorder::CMessageRecorder(bool bDefaultAnswer) : m_bDefaultAnswer(bDefaultAnswer) {
    // The hook captures this, so the destructor has to remove it. The service holds one hook, so
    // only one recorder should live at a time.
    CMessageService::SetHook([this](const CMessageRecord& record) { return Answer(record); });
}

CMessageRecorder::~CMessageRecorder() {
    CMessageService::SetHook(nullptr);
}

void CMessageRecorder::QueueAnswers(std::initializer_list<bool> answers) {
    std::lock_guard lock(m_mutex);
    m_answers.insert(m_answers.end(), answers.begin(), answers.end());
}

std::vector<CMessageRecord> CMessageRecorder::Records() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}

QStringList CMessageRecorder::Texts() const {
    std::lock_guard lock(m_mutex);
    QStringList texts;
    for (const CMessageRecord& record : m_records)
        texts << record.strText;
    return texts;
}

QString CMessageRecorder::LastText() const {
    std::lock_guard lock(m_mutex);
    return m_records.empty() ? QString() : m_records.back().strText;
}

int CMessageRecorder::Count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_records.size());
}

void CMessageRecorder::Clear() {
    std::lock_guard lock(m_mutex);
    m_records.clear();
    m_answers.clear();
}

bool CMessageRecorder::Answer(const CMessageRecord& record) {
    std::lock_guard lock(m_mutex);
    m_records.push_back(record);
    // Boxes with OK alone take nothing from the queue: with {false} queued, an Alert gives true
    // and the Ask after it false.
    if (!record.bOkCancel)
        return true;
    if (m_answers.empty())
        return m_bDefaultAnswer;
    const bool bAnswer = m_answers.front();
    m_answers.pop_front();
    return bAnswer;
}
