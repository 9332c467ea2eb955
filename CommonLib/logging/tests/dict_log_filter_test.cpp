#include <atomic>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/dict_log_filter.h"

namespace {

using dictionary_t = std::map<std::string, std::string>;

TEST(DictLogFilter, ReplacesLeftmostLongestMatchesAndMasksOverlaps) {
    struct case_t {
        dictionary_t dictionary;
        std::string text;
        std::string expected;
    };
    const case_t cases[] = {
        {{{"alpha", "[x]"}}, "alpha or alpha", "[x] or [x]"},
        {{{"alpha", "[x]"}}, "Alpha", "Alpha"},
        {{{"abc", "X"}, {"bcd", "Y"}}, "abcd", "X*"},
        {{{"ab", "1"}, {"abc", "2"}}, "abcd", "2d"},
        {{{"abcd", "X"}, {"bc", "Y"}}, "abcd", "X"},
        // A longer match that starts inside a replaced one masks only what lies beyond it.
        {{{"abc", "X"}, {"bcdef", "Y"}}, "abcdefg", "X***g"},
        // A suffix found through the failure links of a longer, unfinished candidate.
        {{{"abcx", "1"}, {"bc", "2"}}, "abcd", "a2d"},
        {{{"he", "1"}, {"she", "2"}, {"hers", "3"}}, "ushers", "u2**"},
        // Every overlapping match masks the byte it adds.
        {{{"aa", "b"}}, "aaaaa", "b***"},
        // Bytes above 127 match byte for byte.
        {{{"\xc3\xa4", "ae"}, {"\xff", "?"}}, "h\xc3\xa4t \xff", "haet ?"},
        // Replacements longer and shorter than their search strings.
        {{{"pw", "[password]"}, {"secret-token", ""}}, "pw=1 secret-token!", "[password]=1 !"},
        {{{"x", "y"}}, "", ""},
        {{}, "text", "text"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        alglib::filter::dict_log_filter_t filter;
        filter.add_items(c.dictionary);
        EXPECT_EQ(filter.filter(c.text), c.expected);
    }
}

TEST(DictLogFilter, NeverChangedPassesEveryTextUnchanged) {
    alglib::filter::dict_log_filter_t filter;
    EXPECT_EQ(filter.filter("alpha"), "alpha");
}

TEST(DictLogFilter, KeepsTheFirstReplacementUntilTheKeyIsRemoved) {
    alglib::filter::dict_log_filter_t filter;
    filter.add_items({{"k", "A"}});
    filter.add_items({{"k", "B"}, {"m", "M"}});
    EXPECT_EQ(filter.filter("km"), "AM");

    filter.remove_items({"k", "absent"});
    EXPECT_EQ(filter.filter("km"), "kM");
    filter.add_items({{"k", "B"}});
    EXPECT_EQ(filter.filter("km"), "BM");

    filter.remove_items({"k", "m"});
    EXPECT_EQ(filter.filter("km"), "km");
}

TEST(DictLogFilter, EmptySearchStringMatchesNothing) {
    alglib::filter::dict_log_filter_t filter;
    filter.add_items({{"", "X"}, {"b", "B"}});
    EXPECT_EQ(filter.filter("abc"), "aBc");
}

// Filtering goes on while the dictionary changes, and each text sees one whole dictionary.
TEST(DictLogFilter, FiltersWhileAnotherThreadChangesTheDictionary) {
    auto filter = boost::make_shared<alglib::filter::dict_log_filter_t>();
    filter->add_items({{"secret", "[s]"}});
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (int i = 0; i < 200; ++i) {
            filter->add_items({{"word" + std::to_string(i), "[w]"}});
        }
        done = true;
    });
    size_t rounds = 0;
    while (!done || rounds == 0) {
        ASSERT_EQ(filter->filter("a secret here"), "a [s] here");
        ++rounds;
    }
    changer.join();
    EXPECT_EQ(filter->filter("word199 secret"), "[w] [s]");
}

}  // namespace
