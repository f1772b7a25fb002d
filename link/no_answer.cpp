/*
 * Puts into words why no usable answer came from the programmer. receivedNoAnswer marks the last
 * line when what arrived is no answer; noAnswerCause weighs that mark against an ending signal,
 * and noAnswerWords and noAnswerAction turn the cause into a message and a piece of advice.
 */
#include "link/no_answer.h"

#include <csignal>

#include "platform/terminal/signals.h"

namespace kvr7 {
namespace {

std::string signalName(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    default:
      return "signal " + std::to_string(sig);
  }
}

// The first bytes of the line as C would write them: printable ASCII as it is, others escaped.
std::string quotedSample(const LineNote& note) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // The length can exceed what the sample holds, so the smaller of the two bounds the loop.
  const std::uint16_t shown =
      note.length < LineNote::kSampleSize ? note.length : LineNote::kSampleSize;
  std::string text = "\"";
  for (std::uint16_t i = 0; i < shown; ++i) {
    const std::uint8_t b = note.sample[i];
    if (b == '"' || b == '\\') {
      text += '\\';
      text += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      text += static_cast<char>(b);
    } else {
      // Control bytes, DEL and everything from 0x80 up come here: 0x8A is written as \x8A.
      text += "\\x";
      text += kDigits[b >> 4];
      text += kDigits[b & 0x0F];
    }
  }
  text += '"';
  // The dots follow the closing quote, so they can't be mistaken for received bytes.
  if (note.length > shown) text += "...";
  return text;
}

}  // namespace

// The result is the same as for silence; only the mark lets noAnswerCause tell the two apart
// later.
ResultCode receivedNoAnswer(Link& link) {
  link.port.lastLine.noAnswer = true;
  return result::kReceiveFailed;
}

NoAnswerCause noAnswerCause(const Link& link) {
  // A signal outranks noise, since it can break a line off halfway.
  if (signals::endingSignal() != 0) return NoAnswerCause::Signal;
  if (link.port.lastLine.noAnswer) return NoAnswerCause::Noise;
  return NoAnswerCause::Silence;
}

std::string noAnswerWords(const Link& link) {
  const LineNote& note = link.port.lastLine;
  switch (noAnswerCause(link)) {
    case NoAnswerCause::Signal:
      return "the wait for the programmer was broken off by " + signalName(signals::endingSignal());
    case NoAnswerCause::Noise:
      if (note.ended) return "bytes came that are no answer: the line " + quotedSample(note);
      return "bytes came that are no answer: " + std::to_string(note.length) +
             " bytes without a line end (" + quotedSample(note) + ")";
    case NoAnswerCause::Silence:
      break;
  }
  // Silence gives an empty text, here and in noAnswerAction, so callers must be ready for one.
  return {};
}

std::string noAnswerAction(const Link& link) {
  // Tested before the cause: while the line itself is down, advice about speed or noise would not
  // help.
  if (lineHasFailed(link)) {
    return "check that the device is plugged in, or that the server is up and has no other "
           "client (kvr7sim and most network serial servers serve one client at a time)";
  }
  switch (noAnswerCause(link)) {
    case NoAnswerCause::Signal:
      return "-";
    case NoAnswerCause::Noise:
      return "check that the programmer is set to the speed given with -S and that nothing else "
             "sends on the line";
    case NoAnswerCause::Silence:
      break;
  }
  return {};
}

}  // namespace kvr7
