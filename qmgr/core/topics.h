// Topic strings: how a subscription's topic string (which may hold
// wildcards) matches the topic string of a publication, and how a topic
// object's TOPICSTR and an application's ObjectString make one string.
#pragma once

#include <string>
#include <string_view>

namespace pelkqm {

// The two wildcard schemes a subscription can choose. Topic-based (the
// default): levels are separated by '/', a level that is exactly '#'
// matches any number of levels (none too) and a level that is exactly '+'
// matches one level; '#' or '+' inside a longer level is an ordinary
// character. Character-based: '*' matches any run of characters ('/'
// included) and '?' any one character.
enum class Wildcards { Topic, Char };

// True when the publication's topic falls under the pattern. Runs in time
// proportional to the product of the two lengths, whatever the pattern.
bool TopicMatches(std::string_view pattern, std::string_view topic, Wildcards scheme);

// True when the pattern holds a wildcard of the scheme.
bool HasWildcard(std::string_view pattern, Wildcards scheme);

// The full topic string: the object's topic string, '/', then the
// application's string; either alone when the other is empty.
std::string CombineTopic(std::string_view objectTopic, std::string_view objectString);

}  // namespace pelkqm
