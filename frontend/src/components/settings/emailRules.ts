// The address rules of the speaker e-mail field.
//
//   normaliseEmail('  Ada@Example.ORG ') // 'ada@example.org'

/** Local part, at sign, domain, dot, ending: each one or more characters other than white space and "@". */
const ADDRESS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function normaliseEmail(text: string): string {
  return text.trim().toLowerCase();
}

export function isEmailAddress(text: string): boolean {
  return ADDRESS.test(text);
}
