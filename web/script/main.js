// The editor page: every area of the page, set up in the order of its imports, and the start-up
// load once they are; its requests go out first of all (load-worker.js), while the areas are set
// up. The module graph is described in docs/architecture.md.
import './load-worker.js';
import { blockCheck } from './checks-store.js';
import { checkIndex, checkStructureOfAll, readReferencesOfAll, referrersOf } from './checks-index.js';
// Before the checks' run: the check panel's groups hear of a change of the list before the checks
// tell the panel to draw it.
import './check-groups.js';
import { refreshCheckViews } from './checks-run.js';
import { captionOfType } from './captions.js';
import { openCategory } from './cards.js';
import './check-panel.js';
import './content-problems.js';
import './content-references.js';
import './create.js';
import { applyOpenBlock, hasUnexportedChanges, openBlock } from './editor.js';
import './editor-keys.js';
import './export.js';
import './field-checks.js';
import './history.js';
import './insert.js';
import './leave-page.js';
import { loadConfiguration, loadConfigurationAgain } from './load.js';
import './navigation.js';
import './preview.js';
import { expose } from './probe.js';
import { searchIndexFolded, startSearch } from './search.js';
import './search-field.js';
import * as store from './store.js';
import './where-used.js';

// Every element the load shows things in stands above this script: the load starts at once, not at
// the page's load event, which waits for the rest of the document (the code editor's library).
loadConfiguration();

expose({ store, openBlock, applyOpenBlock, openCategory, hasUnexportedChanges, loadConfigurationAgain, startSearch,
         searchIndexFolded, checkIndex, checkStructureOfAll, readReferencesOfAll, refreshCheckViews, referrersOf,
         blockCheck, captionOfType });
