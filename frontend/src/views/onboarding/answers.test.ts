// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { providerLabel } from '../../components/llm/providers';
import { stepAnswer, type AnswerInputs } from './answers';

const inputs: AnswerInputs = { language: 'english', behaviour: 'record', defaultProfile: null, name: '' };

describe('step answers', () => {
  it.each([
    ['permissions', {}, 'Microphone and system audio'],
    ['language', { language: 'english' }, 'English only'],
    ['language', { language: 'multilingual' }, 'A mix of languages'],
    ['detection', { behaviour: 'record' }, 'Automatically'],
    ['detection', { behaviour: 'ask' }, 'Ask first'],
    ['detection', { behaviour: 'off' }, 'Only when you say so'],
    ['detection', { behaviour: null }, 'Per app'],
    ['summarization', { defaultProfile: null }, 'Nothing for now'],
    ['summarization', { defaultProfile: { provider: 'local', model: null } }, 'Built-in model'],
    ['summarization', { defaultProfile: { provider: 'ollama', model: 'llama3.2' } }, 'Ollama (llama3.2)'],
    ['name', { name: '  Ana  ' }, 'Ana'],
    ['name', { name: '   ' }, 'Not set'],
    ['speakers', {}, 'Name people as you go'],
  ] as const)('%s with %j reads %j', (step, patch, answer) => {
    expect(stepAnswer(step, { ...inputs, ...patch })).toBe(answer);
  });

  it.each(['claudeCli', 'anthropic', 'ollama'])("names the %s profile by the catalogue's label", (provider) => {
    expect(stepAnswer('summarization', { ...inputs, defaultProfile: { provider, model: null } })).toBe(providerLabel(provider));
  });
});
