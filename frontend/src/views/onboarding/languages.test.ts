// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { languageChoices, languageSave, preselectedLanguage } from './languages';
import { initialName, NAME_LIMIT, readDeviceFacts, typedName } from './facts';

describe('language choices', () => {
  it('lists English first on a device that recommends fast recognition', () => {
    expect(languageChoices(true).map((c) => [c.label, c.version, c.size])).toEqual([
      ['English only', 'fast', 'about 700 MB'],
      ['A mix of languages', 'v3', 'about 1.6 GB'],
    ]);
    expect(languageChoices(false).map((c) => [c.label, c.version])).toEqual([
      ['A mix of languages', 'v3'],
      ['English only', 'v2'],
    ]);
  });

  it.each([
    ['v3', true, 'english'],
    ['v3', false, 'multilingual'],
    ['v2', false, 'english'],
    ['fast', true, 'english'],
    [undefined, false, 'english'],
  ] as const)('preselects from setting %s (fast device: %s): %s', (version, fast, language) => {
    expect(preselectedLanguage(version, fast)).toBe(language);
  });

  it.each([
    ['English from "v3" on a fast device', 'english', true, 'v3', null, { setting: 'fast', select: 'fast' }],
    ['the language the setting implies', 'multilingual', false, 'v3', null, { setting: null, select: 'v3' }],
    ['the version sent last', 'english', false, 'v2', 'v2', { setting: null, select: null }],
    ['a change back after sending', 'multilingual', false, 'v2', 'v2', { setting: 'v3', select: 'v3' }],
  ] as const)('leaving with %s', (_, language, fast, setting, lastSent, expected) => {
    expect(languageSave(language, fast, setting, lastSent)).toEqual(expected);
  });
});

describe('device and name facts', () => {
  it('counts an unreadable capabilities answer as no fast recognition and no built-in model', () => {
    expect(readDeviceFacts(undefined)).toEqual({ recommendFastAsr: false, localLlm: { available: false, reason: null, note: null } });
  });

  it.each([
    [{ label: 'Sam' }, 'Sam'],
    [{ label: 'You' }, ''],
    [null, ''],
  ])('starts the name field from %j as %j', (speaker, name) => {
    expect(initialName(speaker)).toBe(name);
  });

  it('keeps typed names within the limit and drops leading blanks', () => {
    expect(typedName('x'.repeat(61))).toHaveLength(NAME_LIMIT);
    expect(typedName('   Ana ')).toBe('Ana ');
  });
});
