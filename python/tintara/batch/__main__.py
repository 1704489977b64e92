"""python3 -m tintara.batch: the batch's command line (tintara.batch.command)."""

import sys

from tintara.batch.command import main

sys.exit(main())
