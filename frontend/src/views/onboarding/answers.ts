// The answer a done row shows for each question.
import { providerLabel } from '../../components/llm/providers';
import type { DefaultProfile } from './facts';
import type { Language } from './languages';
import type { QuestionStep } from './steps';

export type Behaviour = 'record' | 'ask' | 'off';

const BEHAVIOUR_ANSWERS: Record<Behaviour, string> = {
  record: 'Automatically',
  ask: 'Ask first',
  off: 'Only when you say so',
};

export interface AnswerInputs {
  language: Language;
  /** The call apps' shared behaviour; null when they differ. */
  behaviour: Behaviour | null;
  defaultProfile: DefaultProfile | null;
  name: string;
}

export function summariesAnswer(profile: DefaultProfile | null): string {
  if (!profile) return 'Nothing for now';
  if (profile.provider === 'local') return 'Built-in model';
  if (profile.provider === 'ollama' && profile.model) return `Ollama (${profile.model})`;
  return providerLabel(profile.provider);
}

export function stepAnswer(step: QuestionStep, inputs: AnswerInputs): string {
  switch (step) {
    case 'permissions':
      return 'Microphone and system audio';
    case 'language':
      return inputs.language === 'english' ? 'English only' : 'A mix of languages';
    case 'detection':
      return inputs.behaviour ? BEHAVIOUR_ANSWERS[inputs.behaviour] : 'Per app';
    case 'summarization':
      return summariesAnswer(inputs.defaultProfile);
    case 'name':
      return inputs.name.trim() || 'Not set';
    case 'speakers':
      return 'Name people as you go';
  }
}
