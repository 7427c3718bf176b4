// The rules of the assistant's name: what is refused and the badge of initials.
//   assistantNameRefusal('Al Bundy') === 'Give the assistant a name of three letters or more.'
//   assistantInitials('Nova') === 'NV'

export const NAME_REFUSAL = 'Give the assistant a name of three letters or more.';

/** The refusal of a name whose first word is shorter than three characters, else null. */
export function assistantNameRefusal(text: string): string | null {
  const first = text.trim().split(/\s+/)[0] ?? '';
  return [...first].length < 3 ? NAME_REFUSAL : null;
}

const VOWELS = new Set(['a', 'e', 'i', 'o', 'u']);

/**
 * The badge: of the name's letters a–z, the first and the first later one that
 * is not a vowel, else the second; "?" without letters.
 */
export function assistantInitials(name: string): string {
  const letters = name.toLowerCase().replace(/[^a-z]/g, '');
  if (letters === '') return '?';
  const later = [...letters.slice(1)].find((l) => !VOWELS.has(l)) ?? letters[1] ?? '';
  return (letters[0] + later).toUpperCase();
}
