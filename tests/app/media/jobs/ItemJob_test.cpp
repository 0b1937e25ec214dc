// The job's own: the title line it gives the status area in every step.
#include "ItemJob.h"

#include "MDI_TvShow.h"

#include <gtest/gtest.h>

namespace itemjobtest {

// The status area names what the file is written with: an edited episode name, not the
// item's name from before.
TEST(StatusTitle, ShowsTheNameThatIsWritten) {
    MDI_TvShow item;
    item.setName("Show Name");
    item.setSeries("Show Name");
    item.setSeasonNum(1);
    item.setEpisodeNum(2);
    EXPECT_EQ(ItemJob::statusTitle(item), "Show Name: Show Name - s01e02");
    item.getMetadata().setTag("Show Name", "TV Show");
    item.setTag("The Return", tag::name);
    EXPECT_EQ(ItemJob::statusTitle(item), "Show Name: The Return - s01e02");
    // An item whose tags are not filled yet (a second rendition of an episode) is
    // numbered from its source's name, not "s00e00".
    MDI_TvShow second;
    second.setName("Show Name");
    second.setSeries("Show Name");
    second.setEpisode("s03e04");
    EXPECT_EQ(ItemJob::statusTitle(second), "Show Name: Show Name - s03e04");
}

}  // namespace itemjobtest
