#pragma once
// Test double for the message service: while it lives, every box is recorded instead of shown and
// answered from a queue of answers (then the default answer). Thread-safe: workers' boxes too.
//
//     CMessageRecorder boxes;            // answers OK
//     boxes.QueueAnswers({false});       // the next question is cancelled
//     ... act ...
//     QCOMPARE(boxes.LastText(), QString("没有检测到仪表!"));

#include "ui/messageservice.h"

#include <deque>
#include <mutex>
#include <vector>

class CMessageRecorder {
public:
    explicit CMessageRecorder(bool bDefaultAnswer = true);
    ~CMessageRecorder();
    CMessageRecorder(const CMessageRecorder&) = delete;
    CMessageRecorder& operator=(const CMessageRecorder&) = delete;

    void QueueAnswers(std::initializer_list<bool> answers);
    std::vector<CMessageRecord> Records() const;
    QStringList Texts() const;
    QString LastText() const;
    int Count() const;
    void Clear();

private:
    bool Answer(const CMessageRecord& record);

    mutable std::mutex m_mutex;
    bool m_bDefaultAnswer;
    std::deque<bool> m_answers;
    std::vector<CMessageRecord> m_records;
};
