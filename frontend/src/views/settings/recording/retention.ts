// The "Auto-delete recordings after" select: the stored number of days (or
// null for never) against the select's string values.
import type { SelectOption } from '../../../components/shared';

const NEVER = '-1';

export const RETENTION_OPTIONS: readonly SelectOption<string>[] = [
  { value: '7', label: '7 days' },
  { value: '30', label: '30 days' },
  { value: '90', label: '90 days' },
  { value: '365', label: '1 year' },
  { value: NEVER, label: 'Never' },
];

/** The select's value for a stored retention; a number the select does not offer shows as itself. */
export function retentionValue(days: unknown): string {
  return typeof days === 'number' && Number.isFinite(days) ? String(days) : NEVER;
}

/** The partial a choice writes: "Never" is null, every other choice its number of days. */
export function retentionPartial(value: string): { audioRetentionDays: number | null } {
  return { audioRetentionDays: value === NEVER ? null : Number(value) };
}
