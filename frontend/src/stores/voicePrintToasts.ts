// The wording of the voice-print toasts: prints learned, prints declined and
// the "learn this voice" hint.
//   learnedToast(entries, { userSpeakerId, labelOf })

import { isRecord, num, str } from './backend';
import type { ToastLevel } from './toastStore';

export interface LearnedEntry {
  speakerId: string;
  speakerLabel: string | null;
  unclear: boolean;
  automatic: boolean;
  meetingId: string | null;
}

export interface SpeakerNames {
  userSpeakerId: string | null;
  /** The cached speaker list's label of a speaker, if known. */
  labelOf?: (speakerId: string) => string | null | undefined;
}

export interface ToastText {
  level: ToastLevel;
  title: string;
  message?: string;
  icon?: string;
}

export function learnedEntryOf(p: unknown): LearnedEntry | null {
  if (!isRecord(p)) return null;
  const speakerId = str(p.speakerId);
  if (speakerId === null) return null;
  return {
    speakerId,
    speakerLabel: str(p.speakerLabel),
    unclear: p.unclear === true,
    automatic: p.automatic === true,
    meetingId: str(p.meetingId),
  };
}

const trimmed = (s: string | null | undefined) => (s ?? '').trim() || null;

function joinNames(names: string[]): string {
  if (names.length === 2) return `${names[0]} and ${names[1]}`;
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

/** One toast for a collection of learned voice prints. */
export function learnedToast(entries: readonly LearnedEntry[], names: SpeakerNames): ToastText | null {
  if (entries.length === 0) return null;
  const speakers: { id: string; name: string | null; isUser: boolean }[] = [];
  for (const e of entries) {
    if (speakers.some((s) => s.id === e.speakerId)) continue;
    const isUser = names.userSpeakerId !== null && e.speakerId === names.userSpeakerId;
    const name = isUser ? 'you' : (trimmed(e.speakerLabel) ?? trimmed(names.labelOf?.(e.speakerId)));
    speakers.push({ id: e.speakerId, name, isUser });
  }
  speakers.sort((a, b) => Number(b.isUser) - Number(a.isUser));
  const unclear = entries.every((e) => e.unclear);
  const base = unclear
    ? { level: 'warning' as const }
    : { level: 'success' as const, icon: 'voice-print' };
  if (speakers.length === 1) {
    const only = speakers[0]!;
    if (only.isUser)
      return {
        ...base,
        title: 'Learned your voice print',
        message: unclear
          ? "The voice clip wasn't very clear. Assign another of your lines to help recognise you."
          : 'vorma will recognise you in future meetings.',
      };
    return {
      ...base,
      title: `Learned a voice print for ${only.name ?? 'this speaker'}`,
      message: unclear
        ? "The voice clip wasn't very clear. Assign another of their lines to help recognise them."
        : 'vorma will recognise them in future meetings.',
    };
  }
  const known = speakers.map((s) => s.name).filter((n): n is string => n !== null);
  const who = known.length === speakers.length && known.length <= 3 ? joinNames(known) : `${speakers.length} people`;
  return {
    ...base,
    title: `Learned voice prints for ${who}`,
    message: unclear
      ? "The voice clips weren't very clear. Assign more lines to help recognise these voices."
      : 'vorma will recognise these voices in future meetings.',
  };
}

/** The info toast for a voice print that was not saved, or null for a bad payload. */
export function declinedToast(p: unknown, userSpeakerId: string | null): ToastText | null {
  if (!isRecord(p)) return null;
  const isUser = userSpeakerId !== null && str(p.speakerId) === userSpeakerId;
  const who = isUser ? 'you' : (trimmed(str(p.speakerLabel)) ?? 'this speaker');
  const P = isUser ? 'your' : 'their';
  let message: string | undefined;
  switch (p.reason) {
    case 'no_dominant_voice':
      message = `vorma couldn't confidently pick out one voice on ${P} channel, so it didn't save a voice print from this meeting. You can add one from ${P} profile.`;
      break;
    case 'too_similar':
      message = `${isUser ? 'Your' : 'Their'} voice sounded too close to another saved speaker, so vorma didn't save a voice print from this meeting. You can add one from ${P} profile.`;
      break;
    case 'no_usable_audio':
      message = `vorma couldn't save a clean clip of ${P} voice from this meeting. You can add one from ${P} profile.`;
      break;
  }
  return message === undefined
    ? { level: 'info', title: `No voice print saved for ${who}` }
    : { level: 'info', title: `No voice print saved for ${who}`, message };
}

/** The hint for a first voice print that was too short, or null. */
export function learningOutcomeToast(p: unknown): ToastText | null {
  if (!isRecord(p) || p.speakerHadRefsBefore === true || p.voiceRefAction !== 'skipped_too_short')
    return null;
  const seconds = Math.ceil(num(p.minRequiredSeconds) ?? 0);
  return {
    level: 'info',
    title: 'Want to learn this voice?',
    message: `Assign ${seconds}s or more of clean speech to learn this voice print.`,
  };
}
