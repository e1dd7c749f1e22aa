#pragma once

// Answers recorded once from the real engine and guest (in answers/), and the summary cards as
// plain lists of text, for comparing whole cards in one line.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/dashboard/details/summary_cards.h"

#include <gtest/gtest.h>

namespace qb::test {

inline std::string recordedAnswer(const std::string& name)
{
    std::ifstream file(std::string(QB_SUMMARY_ANSWERS) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The card's lines in order; a labelled row as "label = value".
inline std::vector<std::string> cardLines(const SummaryCard& card)
{
    std::vector<std::string> lines;
    for (const SummaryGroup& group : card.groups)
        for (const SummaryLine& line : group.lines)
            lines.push_back(line.label.empty() ? line.text : line.label + " = " + line.text);
    return lines;
}

inline std::vector<std::string> cardTitles(const Summary& summary)
{
    std::vector<std::string> titles;
    for (const SummaryCard& card : summary)
        titles.push_back(card.title);
    return titles;
}

// The lines of the card titled `title`; empty when there is none.
inline std::vector<std::string> cardLines(const Summary& summary, const std::string& title)
{
    for (const SummaryCard& card : summary)
        if (card.title == title)
            return cardLines(card);
    ADD_FAILURE() << "no card " << title;
    return {};
}

} // namespace qb::test
