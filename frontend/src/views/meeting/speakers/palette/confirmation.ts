// What the palette says before a reassignment that needs the user's word.
import type { Guard } from './verdict';

export interface ConfirmNames {
  /** The target's label or the new name; null when it has none. */
  target: string | null;
  targetIsUser: boolean;
  current: string | null;
  currentIsUser: boolean;
}

export interface ConfirmText {
  title: string;
  question: string;
  warnings: string[];
  info: string | null;
}

const lines = (n: number) => `${n} other line${n === 1 ? '' : 's'}`;

export function confirmationText(guard: Guard, names: ConfirmNames): ConfirmText {
  const target = names.targetIsUser ? 'you' : names.target?.trim() || 'this speaker';
  const warnings: string[] = [];
  if (guard.targetRemoved) {
    warnings.push(
      names.targetIsUser
        ? 'You removed yourself from this meeting. Assigning adds you back.'
        : `You removed ${target} from this meeting. Assigning adds them back.`,
    );
  }
  if (guard.movingFromConfirmed) {
    const current = names.currentIsUser ? 'you' : names.current?.trim() || 'the current speaker';
    warnings.push(`You confirmed this line as ${current}.`);
  }
  if (guard.acousticMismatch) warnings.push(`This doesn't sound much like ${target}.`);
  if (guard.cascadeToTarget > 0) {
    const more = guard.cascadeCount - guard.cascadeToTarget;
    warnings.push(
      `${lines(guard.cascadeToTarget)} will also move to ${target}` +
        (more > 0 ? `, and ${more} more will change attribution` : '') +
        '.',
    );
  } else if (guard.cascadeCount > 0) {
    warnings.push(`${lines(guard.cascadeCount)} will change attribution.`);
  }
  const info = guard.seedsVoice
    ? `vorma will learn ${names.targetIsUser ? 'your' : `${target}'s`} voice from this line.`
    : null;
  return { title: 'Before you reassign', question: `Move this line to ${target}?`, warnings, info };
}
