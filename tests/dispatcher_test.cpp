/*
 * Checks the dispatcher by running whole scripted sessions and comparing what they show, beep and
 * print. A table gives the expected reaction to each meaningful key in each dispatch mode, and one
 * test tries a fixed set of keys against it, with a new session per key. Snapshots taken at the
 * waits for input give the state before and after the key. Two further tests follow longer key
 * sequences out of edit mode and on to the next label.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "scenario.h"

namespace labelwright::scenario {
namespace {

// What one key may cause. Feeds sends bytes to the printer without touching the screen, Prints
// sends a label and comes back to the command prompt, and Refuses only beeps.
enum class Effect { Ignored, Shows, Feeds, Prints, Refuses, SignsOff };

struct Reaction {
  Effect effect;
  std::string detail;  // the row 16 prompt (Shows) or the printer bytes (Feeds)
};

struct ModeCase {
  const char* name;
  Keys reach;  // after the label has been entered
  // Holds upper-case letters only, and just the keys the mode accepts; a key missing here is
  // expected to be ignored.
  std::map<KeyText, Reaction> reactions;
};

// The prompt is 39 characters wide for any item letter (35 + 1 + 3), which matches the 39 columns
// the test reads from row 16.
std::string itemPrompt(char item) {
  return std::string("   Enter new information for item <") + item + ">: ";
}

const std::string kCommandPrompt = "                        Enter Command: ";

std::vector<ModeCase> modeCases() {
  return {
      {"Command",
       {},
       {{"L", {Effect::Feeds, "\r\n"}},
        {"F", {Effect::Feeds, "\f\r\n"}},
        {"E", {Effect::Shows, "                  Select item to EDIT: "}},
        {"Q", {Effect::Shows, "Enter QUANTITY of this label to print: "}},
        {"P", {Effect::Prints, ""}},
        // The tab question ends at column 38; its number is typed from column 39.
        {"T", {Effect::Shows, "       Enter number of spaces to TAB:  "}},
        {"H", {Effect::Shows, " the first label to top of next label: "}},
        {"W", {Effect::Refuses, ""}},
        {"N", {Effect::Shows, "Hit <RET>, or enter name of RECIPIENT: "}},
        {kEscape, {Effect::Shows, "                    Terminate program? "}}}},
      {"EditSelect",
       {"E"},
       {{"A", {Effect::Shows, itemPrompt('A')}},
        {"B", {Effect::Shows, itemPrompt('B')}},
        {"C", {Effect::Shows, itemPrompt('C')}},
        {"R", {Effect::Shows, itemPrompt('R')}},
        {"S", {Effect::Shows, itemPrompt('S')}},
        {"Z", {Effect::Shows, itemPrompt('Z')}},
        {kEscape, {Effect::Shows, kCommandPrompt}}}},
      {"ConfirmQuit",
       {kEscape},
       {{"N", {Effect::Shows, kCommandPrompt}}, {"Y", {Effect::SignsOff, ""}}}},
  };
}

// The command letters of every mode, their lower case, and keys no mode knows.
Keys keysToTry() {
  // 16 letters in both cases and 16 other keys make 48 keys, so the three modes take 144 sessions.
  Keys keys;
  for (char letter : std::string("ABCLEQRPTSHFWZNY")) {
    keys.emplace_back(1, letter);
    keys.emplace_back(1, static_cast<char>(std::tolower(letter)));
  }
  for (KeyText key :
       {kEscape, KeyText("0"), KeyText("7"), kEnter, kBackspace, KeyText(" "), KeyText("\x03"),
        KeyText("G"), KeyText("x"), KeyText("{"), KeyText("\x7f"), KeyText("\xe5"), KeyText("\xff"),
        kCursorUp, functionKey(1), functionKey(2)}) {
    keys.push_back(key);
  }
  return keys;
}

// Folds a single lower-case letter before the lookup, so "e" is expected to act like "E". Two-byte
// extended keys are looked up as they are.
Reaction reactionTo(const ModeCase& mode, const KeyText& key) {
  KeyText folded = key;
  // The cast matters for keys such as 0xE5: a negative char passed to islower is undefined
  // behaviour.
  if (key.size() == 1 && std::islower(static_cast<unsigned char>(key[0]))) {
    folded[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  }
  auto found = mode.reactions.find(folded);
  return found == mode.reactions.end() ? Reaction{Effect::Ignored, ""} : found->second;
}

TEST(CommandDispatcherTest, EveryKeyInEveryMode) {
  for (const ModeCase& mode : modeCases()) {
    for (const KeyText& key : keysToTry()) {
      // Extended keys are two bytes long and are named by the second one.
      std::string keyName = key.size() == 2
                                ? "extended " + std::to_string(key[1])
                                : "code " + std::to_string(static_cast<unsigned char>(key[0]));
      SCOPED_TRACE(std::string(mode.name) + ", key " + keyName);
      Session session;
      // The label and the keys that reach the mode form one batch, the key under test another, so
      // that a snapshot falls between them.
      session.then(labelKeys(kAcmeLabel) + mode.reach).then(Keys{key});
      session.run();
      const Reaction reaction = reactionTo(mode, key);
      // The snapshot at index 1 shows the mode reached, just before the key under test.
      const Snapshot& before = session.waits.at(1);

      // Handled first because the program ends here instead of waiting for another key, so there
      // is no third snapshot to compare.
      if (reaction.effect == Effect::SignsOff) {
        EXPECT_EQ(session.exitStatus, 0);
        EXPECT_EQ(session.text(1, 27, 28), "** Program compliments of **");
        continue;
      }
      ASSERT_EQ(session.waits.size(), 3u);
      const Snapshot& after = session.waits[2];
      // Cuts off what was printed before the key, leaving only the bytes the key itself caused.
      std::string printed = session.port.bytes().substr(before.printedBytes);
      switch (reaction.effect) {
        // An ignored key has an empty detail, so the shared check below also proves that it
        // printed nothing.
        case Effect::Ignored:
        case Effect::Feeds:
          EXPECT_EQ(after.cells, before.cells);
          EXPECT_EQ(after.cursor, before.cursor);
          EXPECT_EQ(after.beeps, before.beeps);
          EXPECT_EQ(printed, reaction.detail);
          break;
        case Effect::Shows:
          EXPECT_EQ(textAt(after.cells, 16, 1, 39), reaction.detail);
          EXPECT_TRUE(printed.empty());
          break;
        case Effect::Prints:
          // Only that something was printed is checked here, not the bytes of the label.
          EXPECT_EQ(rowText(after.cells, 16), kCommandPromptRow);
          EXPECT_FALSE(printed.empty());
          break;
        case Effect::Refuses:
          EXPECT_EQ(after.cells, before.cells);
          EXPECT_EQ(after.beeps - before.beeps, 1);
          EXPECT_TRUE(printed.empty());
          break;
        case Effect::SignsOff:
          break;
      }
    }
  }
}

TEST(CommandDispatcherTest, EscapeLeavesEditModeAndClearsTheItemList) {
  Session session;
  // E and A choose the address, and the typed line replaces it; Escape comes in a batch of its own
  // so that the item list can be seen before it goes.
  session.then(labelKeys(kAcmeLabel) + typed("EA") + typed("1 Oak Road\r")).then(Keys{kEscape});
  session.run();
  const Snapshot& editing = session.waits[1];
  EXPECT_EQ(textAt(editing.cells, 19, 7, 65),
            "<R>ecipient, <B>usiness, <A>ddress, <C>ity, <S>tate, <Z>ip, <Esc>");
  EXPECT_EQ(attributeAt(editing.cells, 19, 7), kLightCyanOnBlack.attribute());
  EXPECT_FALSE(rowBlank(editing.cells, 25));  // the item edit loaded the abbreviations

  const Snapshot& left = session.waits[2];
  EXPECT_EQ(rowText(left.cells, 16), kCommandPromptRow);
  EXPECT_TRUE(rowBlank(left.cells, 19));
  EXPECT_TRUE(rowBlank(left.cells, 25));
  // Leaving edit mode keeps the new address in the preview.
  EXPECT_EQ(textAt(left.cells, 11, 5, 10), "1 Oak Road");
  EXPECT_TRUE(session.keyboard.functionKeyText(1).empty());
}

TEST(CommandDispatcherTest, NextLabelEmptiesTheLabelAndKeepsTheSettings) {
  Session session;
  // Height 9, tab 12 and quantity 2 all differ from the defaults 6, 5 and 1, so a reset by N would
  // show in row 1. The width stays at its default of 32.
  session.then(labelKeys(kAcmeLabel) + typed("H9\rT12\rQ2\rN")).then(Keys{kEscape});
  session.run();
  const Snapshot& entry = session.waits[1];
  EXPECT_EQ(textAt(entry.cells, 16, 1, 39), "Hit <RET>, or enter name of RECIPIENT: ");
  EXPECT_EQ(textAt(entry.cells, 18, 40, 6), "or ESC");
  // These are the preview's rows, blank because the old label has been emptied.
  for (int row : {9, 10, 11, 12})
    EXPECT_TRUE(rowBlank(entry.cells, row));
  EXPECT_EQ(rowText(entry.cells, 1),
            "HGT= 9   WTH= 32  TAB= 12  QTY= 2   PRINT   L-FEED   F-FEED   EDIT   NEXT    ESC");
  // ESC at once: the new label is untouched, so E is not accepted.
  EXPECT_EQ(rowText(session.lastWait().cells, 16), kCommandPromptRow);
}

}  // namespace
}  // namespace labelwright::scenario
