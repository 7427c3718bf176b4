// The Exports tab of the settings view: the document templates that lay out
// an exported file, and the post-meeting actions that deliver a meeting.
import { ActionsSection } from '../exports/ActionsSection';
import { TemplatesSection } from '../exports/TemplatesSection';
import type { TabProps } from '../tabProps';

export function ExportsTab({ settings, update }: TabProps) {
  return (
    <div data-testid="exports-tab">
      <TemplatesSection settings={settings} update={update} />
      <ActionsSection settings={settings} />
    </div>
  );
}
