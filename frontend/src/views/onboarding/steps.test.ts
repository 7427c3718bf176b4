// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { continueFrom, isPassed, rowClickable, rowState, skipOffered, skipPlan, START, type Nav } from './steps';

const nav = (step: Nav['step'], furthest: Nav['furthest'] = step): Nav => ({ step, furthest });

describe('onboarding moves', () => {
  it.each([
    ['one step on from the furthest', nav('permissions'), nav('language')],
    ['from a revisited step to the furthest', nav('language', 'name'), nav('name')],
    ['from the last question to completion', nav('speakers'), nav('complete')],
  ])('Continue goes %s', (_, from, to) => {
    expect(continueFrom(from)).toEqual(to);
  });

  it('returns to the name step after going back to the language step', () => {
    const back = { ...nav('name'), step: 'language' as const };
    expect(continueFrom(back)).toEqual(nav('name'));
  });

  it.each([
    ['permissions', 'done'],
    ['language', 'active'],
    ['name', 'done'],
    ['speakers', 'upcoming'],
  ] as const)('labels the %s row %s while the language step is revisited', (step, state) => {
    expect(rowState(nav('language', 'name'), step)).toBe(state);
  });

  it.each([
    ['a done row', nav('language', 'name'), 'detection', false, true],
    ['the done permissions row', nav('language', 'name'), 'permissions', false, false],
    ['an upcoming row', nav('language', 'name'), 'speakers', false, false],
    ['the active row', nav('language', 'name'), 'language', false, false],
    ['any row while blocked', nav('permissions', 'name'), 'language', true, false],
  ] as const)('%s is clickable: %s', (_, at, step, blocked, clickable) => {
    expect(rowClickable(at, step, blocked)).toBe(clickable);
  });

  it.each([
    ['the shown furthest step', nav('summarization'), false],
    ['the furthest step while another is shown', nav('language', 'summarization'), true],
    ['a step behind the furthest', nav('name'), true],
    ['a step ahead', nav('detection'), false],
  ] as const)('counts the summaries step as passed on %s: %s', (_, at, passed) => {
    expect(isPassed(at, 'summarization')).toBe(passed);
  });

  it.each([
    ['before the summaries step', nav('detection'), false, 'skipPick'],
    ['on the summaries step', nav('summarization'), false, 'skipPick'],
    ['on the name step', nav('name'), false, 'saveThenComplete'],
    ['back on the language step after the summaries', nav('language', 'name'), false, 'saveThenComplete'],
    ['while blocked after the summaries', nav('permissions', 'name'), true, 'complete'],
  ] as const)('skipping %s: %s', (_, at, blocked, plan) => {
    expect(skipPlan(at, blocked)).toBe(plan);
  });

  it.each([
    ['permissions', false, false],
    ['permissions', true, true],
    ['language', false, true],
    ['speakers', false, true],
    ['complete', true, false],
  ] as const)('offers "Skip setup" on %s (check failed: %s): %s', (step, failed, offered) => {
    expect(skipOffered(step, failed)).toBe(offered);
  });

  it('starts on permissions', () => {
    expect(START).toEqual(nav('permissions'));
  });
});
