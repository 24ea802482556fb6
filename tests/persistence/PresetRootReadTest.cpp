/*
 * Checks the read that gives only the root element with its attributes and leaves the children
 * out. It must give the same values as were written, walk the container to its end, and refuse a
 * bad header, a cut tag or a malformed name.
 */
#include "persistence/PresetFile.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock containerOf(const juce::XmlElement& xml)
{
    juce::MemoryOutputStream out;
    // One blob of 64 zero bytes puts a record behind the XML, so that reaching the end of the
    // stream means passing it.
    EXPECT_TRUE(sw::presetfile::write(out, xml, {{"blob", juce::MemoryBlock(64, true)}}));
    return out.getMemoryBlock();
}
} // namespace

TEST(PresetRootRead, GivesTheRootsAttributesWithoutItsChildrenWhateverTheValuesHold)
{
    juce::XmlElement root("SorrelwickPreset");
    root.setAttribute("name", "a > b \"quoted\" 'single' & <more>");
    root.setAttribute("notes", juce::String::fromUTF8("Grün\nline"));
    auto* child = root.createNewChildElement("Sound");
    child->setAttribute("big", juce::String::repeatedString("x", 100000));

    const auto bytes = containerOf(root);
    juce::MemoryInputStream in(bytes, false);
    const auto read = sw::presetfile::readRoot(in);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getTagName(), "SorrelwickPreset");
    EXPECT_EQ(read->getStringAttribute("name"), root.getStringAttribute("name"));
    EXPECT_EQ(read->getStringAttribute("notes"), root.getStringAttribute("notes"));
    EXPECT_EQ(read->getNumChildElements(), 0);
    // The whole container was checked, as the full read checks it.
    EXPECT_EQ(in.getPosition(), in.getTotalLength());

    juce::XmlElement empty("SorrelwickPreset");
    const auto emptyBytes = containerOf(empty);
    juce::MemoryInputStream emptyIn(emptyBytes, false);
    // An element without children is written as a self-closing tag, so the root's tag ends in a
    // slash here.
    ASSERT_NE(sw::presetfile::readRoot(emptyIn), nullptr);
}

TEST(PresetRootRead, RefusesABadHeaderATruncatedTagOrTextTheGateRefuses)
{
    juce::XmlElement root("SorrelwickPreset");
    root.setAttribute("name", "fine");
    const auto good = containerOf(root);

    auto badMagic = good;
    static_cast<char*>(badMagic.getData())[0] = 'X';
    // Magic, version and length are kept with 12 bytes of XML, "<SorrelwickP", so the text stops
    // inside the tag's name.
    auto cut = juce::MemoryBlock(good.getData(), 10 + 8 + 12);
    auto badName = good;
    static_cast<char*>(badName.getData())[10 + 8 + 1] = '%'; // "<%orrelwickPreset": not a name

    for (const auto* block : {&badMagic, &cut, &badName})
    {
        juce::MemoryInputStream in(*block, false);
        EXPECT_EQ(sw::presetfile::readRoot(in), nullptr);
    }
}
