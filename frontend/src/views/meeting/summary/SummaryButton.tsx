// The split summary button: generate (or regenerate) with the meeting's
// recipe, or open the chooser of model and prompt. "compact" sits in the
// toolbar, "large" in the summary's footer.
import { useRef, useState } from 'react';
import { ChevronDown, Sparkles } from 'lucide-react';
import { Popover } from '../../../components/shared/Popover';
import { Tooltip } from '../../../components/shared/Tooltip';
import { cn } from '../../../components/shared/cn';
import { RecipePopover } from './RecipePopover';
import type { Recipe } from './recipe';
import { useSummaryModel } from './useSummaryModel';

/** The main part's tooltip: with whom it summarises, else why it cannot. */
export function summaryButtonTooltip(complete: boolean, usableProfileName: string | null, unusableReason: string | null = null): string {
  if (usableProfileName === null) return unusableReason ?? 'Pick a model to summarise';
  return `${complete ? 'Regenerate' : 'Summarise'} with ${usableProfileName}`;
}

export function SummaryButton({
  variant,
  complete,
  disabled = false,
  onGenerate,
}: {
  variant: 'compact' | 'large';
  complete: boolean;
  disabled?: boolean;
  onGenerate(recipe: Recipe): void;
}) {
  const model = useSummaryModel();
  const [open, setOpen] = useState(false);
  const chevron = useRef<HTMLButtonElement | null>(null);
  const label = complete ? 'Regenerate' : 'Generate summary';
  const tooltip = summaryButtonTooltip(complete, model.usable && model.profile ? model.profile.name : null, model.unusableReason);
  const large = variant === 'large';
  const part = cn(
    'inline-flex items-center gap-1.5 font-medium disabled:opacity-50',
    large ? 'h-9 px-4 text-sm' : 'h-7 px-2.5 text-xs',
    'bg-elevated text-ink hover:bg-hover',
  );
  return (
    <span className="inline-flex overflow-hidden rounded-md border border-line shadow-sm">
      <Tooltip content={tooltip} multiline>
        <button
          type="button"
          className={part}
          aria-label={label}
          disabled={disabled || !model.usable}
          onClick={() => onGenerate(model.recipe)}
        >
          <Sparkles size={large ? 14 : 12} aria-hidden />
          <span className={cn(!large && 'max-[44rem]:hidden')}>{label}</span>
        </button>
      </Tooltip>
      <button
        ref={chevron}
        type="button"
        aria-label="Choose model and prompt"
        aria-expanded={open}
        className={cn(part, 'border-l border-line px-1.5')}
        onClick={() => setOpen((o) => !o)}
      >
        <ChevronDown size={12} aria-hidden />
      </button>
      <Popover anchor={chevron} open={open} onClose={() => setOpen(false)} align="end">
        <RecipePopover model={model} complete={complete} disabled={disabled} onGenerate={onGenerate} onClose={() => setOpen(false)} />
      </Popover>
    </span>
  );
}
