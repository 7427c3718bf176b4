// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { NAME_REFUSAL, assistantInitials, assistantNameRefusal } from './identity';

describe('the assistant badge', () => {
  it.each([
    ['Nova', 'NV'],
    ['Ada', 'AD'],
    // A vowel followed by vowels only: the second letter.
    ['Aoi', 'AO'],
    ['Eve', 'EV'],
    ['Jo-Anne', 'JN'],
    ['  émile 2 ', 'ML'],
    ['Q', 'Q'],
    ['42', '?'],
    ['', '?'],
  ])('%j shows %j', (name, badge) => expect(assistantInitials(name)).toBe(badge));
});

describe('the assistant name refusal', () => {
  it.each([
    ['Nova', null],
    ['  Ada ', null],
    ['Al Bundy', NAME_REFUSAL],
    ['Jo', NAME_REFUSAL],
    ['Ève', null],
    ['', NAME_REFUSAL],
  ])('%j: %j', (text, refusal) => expect(assistantNameRefusal(text)).toBe(refusal));
});
