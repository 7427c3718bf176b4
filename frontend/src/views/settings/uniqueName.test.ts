// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { uniqueName } from './uniqueName';

describe('unique names', () => {
  it.each([
    ['a free name stays', 'OpenAI', [], 'OpenAI'],
    ['a taken name gets " 2"', 'OpenAI', ['OpenAI'], 'OpenAI 2'],
    ['the first free number is taken', 'OpenAI', ['OpenAI', 'OpenAI 3'], 'OpenAI 2'],
    ['a renamed " 2" frees it again', 'OpenAI', ['OpenAI', 'Work', 'OpenAI 3'], 'OpenAI 2'],
    ['numbers run on', 'New prompt', ['New prompt', 'New prompt 2', 'New prompt 3'], 'New prompt 4'],
    ['names differing in case are different', 'OpenAI', ['openai'], 'OpenAI'],
  ])('%s', (_name, base, taken, expected) => {
    expect(uniqueName(base, taken)).toBe(expected);
  });
});
