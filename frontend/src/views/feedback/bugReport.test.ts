// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { feedbackInput, fieldErrors, isValidReplyEmail, replyWay } from './bugReport';

describe('the reply address rule', () => {
  it.each([
    ['a@b.c', true],
    ['  me@example.com  ', true],
    ['first.last@mail.example.co.uk', true],
    ['a@b', false],
    ['a.b@c', false],
    ['@b.c', false],
    ['a@.c', false],
    ['a@b..c', true],
    ['a@b.', false],
    ['', false],
    ['   ', false],
    [`${'a'.repeat(249)}@b.com`, false],
    [`${'a'.repeat(248)}@b.com`, true],
  ])('%j is valid: %s', (address, valid) => expect(isValidReplyEmail(address)).toBe(valid));
});

describe('field errors', () => {
  it.each([
    [{ message: 'It broke', replyEmail: 'me@x.io' }, { message: null, replyEmail: null }],
    [{ message: '   ', replyEmail: 'me@x.io' }, { message: 'Please describe the problem before sending.', replyEmail: null }],
    [{ message: 'It broke', replyEmail: ' ' }, { message: null, replyEmail: 'Please enter your email address.' }],
    [{ message: 'It broke', replyEmail: 'me@x' }, { message: null, replyEmail: 'Please enter a valid email address.' }],
  ])('%j', (draft, errors) => expect(fieldErrors(draft)).toEqual(errors));
});

describe('what a send carries', () => {
  it('trims the message and the address and keeps both flags', () => {
    expect(feedbackInput({ message: '  It broke \n', replyEmail: ' me@x.io ' }, false, true)).toEqual({
      message: 'It broke',
      includeLogs: false,
      includeSystemInfo: true,
      replyEmail: 'me@x.io',
    });
  });

  it.each([
    ['me@x.io', ' to me@x.io'],
    ['', ' by email'],
  ])('the thanks names %j as %j', (address, text) => expect(replyWay(address)).toBe(text));
});
