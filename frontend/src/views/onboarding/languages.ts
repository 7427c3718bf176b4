// The speech model choices of the language step, which one a device and the
// current setting preselect, and what leaving the step has to send.

export type Language = 'multilingual' | 'english';
export type ModelVersion = 'v2' | 'v3' | 'fast';

export interface LanguageChoice {
  language: Language;
  label: string;
  version: ModelVersion;
  models: readonly string[];
  size: string;
  description: string;
}

const MULTILINGUAL: LanguageChoice = {
  language: 'multilingual',
  label: 'A mix of languages',
  version: 'v3',
  models: ['vad', 'diarizer', 'ctcVocab', 'asrMultilingual', 'previewMultilingual'],
  size: 'about 1.6 GB',
  description: 'From English to Japanese, Arabic, or Korean. Change it any time.',
};
const ENGLISH_FAST: LanguageChoice = {
  language: 'english',
  label: 'English only',
  version: 'fast',
  models: ['vad', 'diarizer', 'ctcVocab', 'eou'],
  size: 'about 700 MB',
  description: "Tuned for English, so it's faster and lighter on your machine.",
};
const ENGLISH: LanguageChoice = {
  language: 'english',
  label: 'English only',
  version: 'v2',
  models: ['vad', 'diarizer', 'ctcVocab', 'asr', 'preview'],
  size: 'about 1.6 GB',
  description: "Tuned for English, so it's a little faster and sharper.",
};

/** The choices in their listed order: English first on a device that recommends fast recognition. */
export function languageChoices(recommendFastAsr: boolean): LanguageChoice[] {
  return recommendFastAsr ? [ENGLISH_FAST, MULTILINGUAL] : [MULTILINGUAL, ENGLISH];
}

export function languageChoice(language: Language, recommendFastAsr: boolean): LanguageChoice {
  return languageChoices(recommendFastAsr).find((c) => c.language === language)!;
}

/** "v3" is the multilingual model; every other version is English. */
export const languageOfVersion = (version: unknown): Language => (version === 'v3' ? 'multilingual' : 'english');

/** The language shown first: English on a fast-recommending device still set to "v3", else the setting's. */
export function preselectedLanguage(settingVersion: unknown, recommendFastAsr: boolean): Language {
  if (recommendFastAsr && settingVersion === 'v3') return 'english';
  return languageOfVersion(settingVersion);
}

export interface LanguageSave {
  /** The `asrModelVersion` to store, or null when the setting already implies the language. */
  setting: ModelVersion | null;
  /** The version to select, or null when it was the last one sent. */
  select: ModelVersion | null;
}

export function languageSave(
  language: Language,
  recommendFastAsr: boolean,
  settingVersion: unknown,
  lastSent: ModelVersion | null,
): LanguageSave {
  const { version } = languageChoice(language, recommendFastAsr);
  return {
    setting: languageOfVersion(settingVersion) === language ? null : version,
    select: version === lastSent ? null : version,
  };
}
